# JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, a vector, on
# every block (JUCE 8 takes it by reference): an allocation and a free on the
# audio thread. The plug-in's VST3 is compiled against a copy of that one
# header with the copy made a reference; the wrapper includes it by module
# path, so the copy, found first, stands in for it. Where the line is not
# there (JUCE 8) nothing is done; where it is and the mend does not take,
# the build stops.
function(lumivex_mend_juce_vst3_wrapper vst3_target)
    set(header juce_audio_processors/format_types/juce_VST3Common.h)
    set(original "${LUMIVEX_JUCE_MODULES_DIR}/${header}")
    set(copying "const auto mapping = map[busIndex];")
    file(READ "${original}" text)
    string(FIND "${text}" "${copying}" at)
    if(at EQUAL -1)
        return()
    endif()
    string(REPLACE "${copying}" "const auto& mapping = map[busIndex];" mended "${text}")
    string(FIND "${mended}" "${copying}" still)
    if(NOT still EQUAL -1 OR mended STREQUAL text)
        message(FATAL_ERROR "Lumivex: the mend of ${original} did not apply")
    endif()
    set(folder "${CMAKE_BINARY_DIR}/juce-mended")
    # Written only when it changes, so that a new configuration recompiles nothing.
    file(WRITE "${folder}/${header}.new" "${mended}")
    file(COPY_FILE "${folder}/${header}.new" "${folder}/${header}" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    target_include_directories(${vst3_target} BEFORE PRIVATE "${folder}")
    message(STATUS "Lumivex: the VST3 wrapper's per-block copy of a channel mapping mended")
endfunction()
