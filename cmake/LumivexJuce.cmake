# Brings in JUCE: Debian's packaged modules by default, or a JUCE source tree
# given with -DJUCE_SOURCE_DIR=<path> (how JUCE 8 builds use the same project).

set(JUCE_SOURCE_DIR "" CACHE PATH "JUCE source tree to build against instead of the system JUCE")

if(JUCE_SOURCE_DIR)
    add_subdirectory("${JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    set(LUMIVEX_JUCE_MODULES_DIR "${JUCE_SOURCE_DIR}/modules")
else()
    find_package(JUCE CONFIG REQUIRED)
    set(LUMIVEX_JUCE_MODULES_DIR "${JUCE_MODULES_DIR}")
endif()

file(STRINGS "${LUMIVEX_JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" _juce_version_lines
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) ")
string(REGEX MATCHALL "[0-9]+" _juce_version_numbers "${_juce_version_lines}")
list(GET _juce_version_numbers 0 LUMIVEX_JUCE_MAJOR)
string(JOIN "." LUMIVEX_JUCE_VERSION ${_juce_version_numbers})
message(STATUS "Lumivex: JUCE ${LUMIVEX_JUCE_VERSION} from ${LUMIVEX_JUCE_MODULES_DIR}")

# The VST3 SDK the framework bundles, in its format module: JUCE 8.0.11 moved
# that code from juce_audio_processors into juce_audio_processors_headless.
# Everything that speaks the SDK's interfaces links lumivex_vst3_sdk.
foreach(_module juce_audio_processors_headless juce_audio_processors)
    set(LUMIVEX_VST3_SDK_DIR "${LUMIVEX_JUCE_MODULES_DIR}/${_module}/format_types/VST3_SDK")
    if(EXISTS "${LUMIVEX_VST3_SDK_DIR}/pluginterfaces/base/ibstream.h")
        break()
    endif()
    unset(LUMIVEX_VST3_SDK_DIR)
endforeach()
if(NOT LUMIVEX_VST3_SDK_DIR)
    message(FATAL_ERROR "Lumivex: no VST3 SDK in the framework's modules at ${LUMIVEX_JUCE_MODULES_DIR}")
endif()
add_library(lumivex_vst3_sdk INTERFACE)
target_include_directories(lumivex_vst3_sdk SYSTEM INTERFACE "${LUMIVEX_VST3_SDK_DIR}")

# The LV2 headers the framework bundles, beside its VST3 SDK.
string(REPLACE "VST3_SDK" "LV2_SDK/lv2" LUMIVEX_LV2_SDK_DIR "${LUMIVEX_VST3_SDK_DIR}")
add_library(lumivex_lv2_sdk INTERFACE)
target_include_directories(lumivex_lv2_sdk SYSTEM INTERFACE "${LUMIVEX_LV2_SDK_DIR}")

# The SDK version the module's class infos report: "VST 3.7.12", the SDK of
# JUCE 8.0.4, which JUCE 7's older SDK is told to report as well; a newer
# framework reports the SDK it bundles.
if(LUMIVEX_JUCE_VERSION VERSION_GREATER 8.0.4)
    file(STRINGS "${LUMIVEX_VST3_SDK_DIR}/pluginterfaces/vst/vsttypes.h" _sdk_version_line
         REGEX "^#define kVstVersionString")
    string(REGEX MATCH "\"([^\"]*)\"" _sdk_version_quoted "${_sdk_version_line}")
    set(LUMIVEX_VST3_SDK_VERSION "${CMAKE_MATCH_1}")
else()
    set(LUMIVEX_VST3_SDK_VERSION "VST 3.7.12")
endif()

# GCC 12 reports dangling pointers inside JUCE's own headers.
set(LUMIVEX_JUCE_HEADER_WARNINGS "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-dangling-pointer>")

# Module settings every JUCE target of the project shares; nothing here needs
# a browser, a network or the framework's own audio codecs.
function(lumivex_juce_defaults target)
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        $<$<BOOL:${LUMIVEX_LEAK_CHECKS}>:JUCE_CHECK_MEMORY_LEAKS=1>
        $<$<BOOL:${LUMIVEX_LEAK_CHECKS}>:JUCE_LOG_ASSERTIONS=1>)
    target_compile_options(${target} PUBLIC ${LUMIVEX_JUCE_HEADER_WARNINGS})
endfunction()

# The module's own VST3 entry point stands in front of the framework's (which
# is compiled under another name): it guards the component's state and, on
# JUCE 7, whose factory knows only the component and the controller, adds the
# compatibility class. Its target, lumivex_vst3, is source/vst3.
function(lumivex_vst3_entry plugin_target)
    set(vst3_target ${plugin_target}_VST3)
    if(NOT TARGET ${vst3_target})
        return()
    endif()
    if(LUMIVEX_JUCE_MAJOR LESS 8)
        target_compile_definitions(${plugin_target} PUBLIC kVstVersionString="${LUMIVEX_VST3_SDK_VERSION}")
    endif()
    target_compile_definitions(${vst3_target} PRIVATE GetPluginFactory=JuceGetPluginFactory)
    add_subdirectory("${PROJECT_SOURCE_DIR}/source/vst3" "${CMAKE_BINARY_DIR}/source/vst3")
    target_link_libraries(${vst3_target} PRIVATE lumivex_vst3)
    # Hosts find the guarded entry alone, never the framework's behind it.
    target_link_options(${vst3_target} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/source/vst3/exports.map")
endfunction()

# The module's own LV2 entries, for the plug-in and its editor, stand in
# front of the framework's (compiled under other names). Their target,
# lumivex_lv2, is source/lv2.
function(lumivex_lv2_entry plugin_target)
    set(lv2_target ${plugin_target}_LV2)
    if(NOT TARGET ${lv2_target})
        return()
    endif()
    target_compile_definitions(${lv2_target} PRIVATE lv2_descriptor=lumivex_framework_lv2_descriptor
                                                     lv2ui_descriptor=lumivex_framework_lv2ui_descriptor)
    add_subdirectory("${PROJECT_SOURCE_DIR}/source/lv2" "${CMAKE_BINARY_DIR}/source/lv2")
    target_link_libraries(${lv2_target} PRIVATE lumivex_lv2)
    target_link_options(${lv2_target} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/source/lv2/exports.map")
endfunction()

# Compiles a target against the JUCE modules that another target of the
# project compiled, with the same settings, without compiling them again.
function(lumivex_compile_with_juce_of consumer provider)
    target_include_directories(${consumer} PRIVATE $<TARGET_PROPERTY:${provider},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE $<TARGET_PROPERTY:${provider},COMPILE_DEFINITIONS>)
    target_compile_options(${consumer} PRIVATE ${LUMIVEX_JUCE_HEADER_WARNINGS})
    target_link_libraries(${consumer} PRIVATE juce::juce_recommended_config_flags)
endfunction()

# The same, and links to the provider's compiled modules.
function(lumivex_use_juce_of consumer provider)
    lumivex_compile_with_juce_of(${consumer} ${provider})
    target_link_libraries(${consumer} PRIVATE ${provider})
endfunction()
