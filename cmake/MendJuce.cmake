# Two lines of the framework's plug-in wrappers allocate on the audio thread.
# The build compiles the plug-in against copies of the files that hold them,
# each line changed, written into the build folder under the path it has in
# the framework. Where a line is not there, nothing is done; where it is and
# the change does not take, the build stops.

set(LUMIVEX_MENDED_JUCE "${CMAKE_BINARY_DIR}/juce-mended")

# Writes the framework's file `relative` into the mended folder with `line`
# replaced by `mended`; sets `held` to whether the line was there.
function(lumivex_mended_juce_copy relative line mended held)
    set(original "${LUMIVEX_JUCE_MODULES_DIR}/${relative}")
    set(${held} FALSE PARENT_SCOPE)
    if(NOT EXISTS "${original}")
        return()
    endif()
    file(READ "${original}" text)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
        return()
    endif()
    string(REPLACE "${line}" "${mended}" changed "${text}")
    string(FIND "${changed}" "${line}" still)
    if(NOT still EQUAL -1 OR changed STREQUAL text)
        message(FATAL_ERROR "Lumivex: the mend of ${original} did not apply")
    endif()
    # Written only when it changes, so that a new configuration recompiles nothing.
    file(WRITE "${LUMIVEX_MENDED_JUCE}/${relative}.new" "${changed}")
    file(COPY_FILE "${LUMIVEX_MENDED_JUCE}/${relative}.new" "${LUMIVEX_MENDED_JUCE}/${relative}" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    set(${held} TRUE PARENT_SCOPE)
endfunction()

function(lumivex_mend_juce_wrappers plugin_target)
    # JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, a vector,
    # on every block (JUCE 8 takes it by reference). The wrapper includes the
    # header by module path, so the copy, found first, stands in for it.
    lumivex_mended_juce_copy(juce_audio_processors/format_types/juce_VST3Common.h
                             "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];" vst3)
    if(vst3 AND TARGET ${plugin_target}_VST3)
        target_include_directories(${plugin_target}_VST3 BEFORE PRIVATE "${LUMIVEX_MENDED_JUCE}")
        message(STATUS "Lumivex: the VST3 wrapper's per-block copy of a channel mapping mended")
    endif()

    # The LV2 wrapper (7.0.5 and 8.0.4) resizes its buffer to each block
    # keeping its content, which reallocates whenever a block is longer than
    # the one before; it copies the inputs in afresh, so a resize within the
    # memory it reserved for the longest block keeps nothing it needs. The
    # wrapper's unit (which holds it on JUCE 8, and includes it by a relative
    # path on JUCE 7) is compiled from the mended folder instead.
    set(unit juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp)
    set(resize "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);")
    set(within "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);")
    lumivex_mended_juce_copy(juce_audio_plugin_client/LV2/juce_LV2_Client.cpp "${resize}" "${within}" in_body)
    lumivex_mended_juce_copy(${unit} "${resize}" "${within}" in_unit)
    if(NOT TARGET ${plugin_target}_LV2 OR NOT (in_body OR in_unit))
        return()
    endif()
    if(in_body)
        file(COPY_FILE "${LUMIVEX_JUCE_MODULES_DIR}/${unit}" "${LUMIVEX_MENDED_JUCE}/${unit}" ONLY_IF_DIFFERENT)
    endif()
    set_source_files_properties("${LUMIVEX_JUCE_MODULES_DIR}/${unit}" DIRECTORY "${PROJECT_SOURCE_DIR}"
                                PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${plugin_target}_LV2 PRIVATE "${LUMIVEX_MENDED_JUCE}/${unit}")
    message(STATUS "Lumivex: the LV2 wrapper's reallocation of its buffer mended")
endfunction()

function(lumivex_mend_juce_jack shared_code_target)
    # The framework's JACK device (7.0.5 to 8.0.12) reads its ports' connections
    # on the message thread whenever the server reports a change. A server
    # that stops reports its ports disconnected and then goes; the reading
    # that follows asks a client without a server, and JACK's library aborts
    # the application. The device forgets its client when the server goes,
    # so the reading is skipped then. The audio devices' unit includes the
    # file by a relative path under a name each release changes: the unit is
    # compiled from the mended folder, finding the rest of its module through
    # the module's own folder.
    set(reading "    void updateActivePorts()\n    {\n        BigInteger newOutputChannels, newInputChannels;\n")
    set(guarded "    void updateActivePorts()\n    {\n        if (client == nullptr)\n            return;\n\n        BigInteger newOutputChannels, newInputChannels;\n")
    set(mended FALSE)
    foreach(name juce_linux_JackAudio juce_JackAudio_linux juce_JackAudio)
        lumivex_mended_juce_copy(juce_audio_devices/native/${name}.cpp "${reading}" "${guarded}" held)
        if(held)
            set(mended TRUE)
        endif()
    endforeach()
    if(NOT mended)
        return()
    endif()
    set(unit juce_audio_devices/juce_audio_devices.cpp)
    file(COPY_FILE "${LUMIVEX_JUCE_MODULES_DIR}/${unit}" "${LUMIVEX_MENDED_JUCE}/${unit}" ONLY_IF_DIFFERENT)
    set_source_files_properties("${LUMIVEX_JUCE_MODULES_DIR}/${unit}" DIRECTORY "${PROJECT_SOURCE_DIR}"
                                PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties("${LUMIVEX_MENDED_JUCE}/${unit}" DIRECTORY "${PROJECT_SOURCE_DIR}"
                                PROPERTIES INCLUDE_DIRECTORIES "${LUMIVEX_JUCE_MODULES_DIR}/juce_audio_devices")
    target_sources(${shared_code_target} PRIVATE "${LUMIVEX_MENDED_JUCE}/${unit}")
    message(STATUS "Lumivex: the JACK device's reading of a stopped server's ports mended")
endfunction()
