# The CLAP, built by the free-audio project's extension (clap-juce-extensions,
# with the CLAP headers and clap-helpers) from the plug-in's own target. The
# extension is no Debian package: LUMIVEX_CLAP_EXTENSION_DIR names an unpacked
# tree of it, or the pinned tarball beside the project is unpacked into the
# build folder. Without either, the CLAP is left out.

set(LUMIVEX_CLAP_EXTENSION_DIR "" CACHE PATH
    "clap-juce-extensions source tree, its clap and clap-helpers submodules filled in")
set(LUMIVEX_CLAP_EXTENSION_TARBALL "${PROJECT_SOURCE_DIR}/../shared/clap/clap-juce-extensions-51a9359.tar.gz")
# Parameter events take effect at their own sample: the wrapper splits a block
# at every event, and the processor takes the values a piece starts with.
set(LUMIVEX_CLAP_EVENT_RESOLUTION 1)

function(lumivex_clap plugin_target)
    set(extension "${LUMIVEX_CLAP_EXTENSION_DIR}")
    if(NOT extension AND EXISTS "${LUMIVEX_CLAP_EXTENSION_TARBALL}")
        set(extension "${CMAKE_BINARY_DIR}/clap-juce-extensions")
        if(NOT EXISTS "${extension}/CMakeLists.txt")
            file(ARCHIVE_EXTRACT INPUT "${LUMIVEX_CLAP_EXTENSION_TARBALL}" DESTINATION "${CMAKE_BINARY_DIR}")
        endif()
    endif()
    if(NOT extension OR NOT EXISTS "${extension}/CMakeLists.txt")
        message(STATUS "Lumivex: no CLAP, since the CLAP extension's sources are missing "
                       "(give -DLUMIVEX_CLAP_EXTENSION_DIR=<clap-juce-extensions tree>)")
        return()
    endif()
    add_subdirectory("${extension}" "${CMAKE_BINARY_DIR}/clap-juce-extensions-build" EXCLUDE_FROM_ALL)

    # The extension's own helper would link the plug-in's shared code to the
    # extension's API; nothing of ours uses that API, so the shared code, and
    # with it every other format, compiles the same with or without a CLAP.
    set(clap_target ${plugin_target}_CLAP)
    get_target_property(wrapper_sources clap_juce_sources INTERFACE_SOURCES)
    get_target_property(product ${plugin_target} JUCE_PRODUCT_NAME)
    add_library(${clap_target} MODULE ${wrapper_sources})
    set_target_properties(${clap_target} PROPERTIES
        PREFIX "" SUFFIX ".clap" OUTPUT_NAME "${product}"
        LIBRARY_OUTPUT_DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${plugin_target},LIBRARY_OUTPUT_DIRECTORY>>/CLAP")
    target_include_directories(${clap_target} PRIVATE $<TARGET_PROPERTY:${plugin_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${clap_target} PRIVATE
        CLAP_ID="com.glimmerfold.lumivex"
        CLAP_FEATURES="audio-effect","tremolo","stereo"
        CLAP_MANUAL_URL=""
        CLAP_SUPPORT_URL=""
        # The guard checks every call before the wrapper sees it; the helpers'
        # checks would only write to a log, from whichever thread they ran on.
        CLAP_MISBEHAVIOUR_HANDLER_LEVEL=Ignore
        CLAP_CHECKING_LEVEL=None
        CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES=${LUMIVEX_CLAP_EVENT_RESOLUTION}
        CLAP_ALWAYS_SPLIT_BLOCK=0
        CLAP_USE_JUCE_PARAMETER_RANGES=CLAP_USE_JUCE_PARAMETER_RANGES_ALL
        CLAP_SUPPORTS_CUSTOM_FACTORY=0)
    # The wrapper's entry is compiled under another name; ours (source/clap)
    # stands in front of it, and is the module's only exported symbol.
    set_source_files_properties(${wrapper_sources} TARGET_DIRECTORY ${clap_target}
        PROPERTIES COMPILE_DEFINITIONS clap_entry=lumivex_framework_clap_entry
                   # Its warnings are the extension's own (the guard terminates the
                   # names it may leave unterminated).
                   COMPILE_OPTIONS -w)
    target_link_options(${clap_target} PRIVATE
        "-Wl,--version-script=${PROJECT_SOURCE_DIR}/source/clap/exports.map")
    target_link_libraries(${clap_target} PRIVATE
        ${plugin_target} clap_juce_extensions clap-core clap-helpers juce::juce_recommended_config_flags)
    add_subdirectory("${PROJECT_SOURCE_DIR}/source/clap" "${CMAKE_BINARY_DIR}/source/clap")
    target_link_libraries(${clap_target} PRIVATE lumivex_clap)
endfunction()
