# One shape for the tests: a folder of tests/ is one binary, <folder>_tests,
# whose tests carry one ctest label, the folder's name. `ctest -L <folder>`
# runs what the folder holds and nothing else.

# GoogleTest for every folder: Debian's, or, for another processor, built
# from Debian's sources for the target.
if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# What the sanitizer legs build: every test binary not marked UNSANITIZED,
# and the fuzzers.
add_custom_target(sanitized_tests)

# The label of the tests the calling folder adds: the folder's name.
function(lumivex_folder_label out)
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    set(${out} ${folder} PARENT_SCOPE)
endfunction()

#   lumivex_test_binary(<folder> SOURCES ... [JUCE <target>] [LIBRARIES ...]
#                       [INCLUDES ...] [DEFINITIONS ...] [DEPENDS ...]
#                       [OWN_MAIN] [SERIAL] [PLAIN] [UNSANITIZED])
# Builds <folder>_tests from the folder's sources and registers its tests.
#   JUCE         compiles against that target's JUCE modules and links them
#   OWN_MAIN     the sources hold main (else GoogleTest's main is linked)
#   SERIAL       its tests run alone: they open windows, grab the screen or
#                load the machine
#   PLAIN        a plain program, no GoogleTest: the folder adds its tests
#                with lumivex_test
#   UNSANITIZED  not part of sanitized_tests, what the sanitizer legs build
function(lumivex_test_binary folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN;SERIAL;PLAIN;UNSANITIZED" "JUCE"
                          "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS")
    lumivex_folder_label(label)
    if(NOT folder STREQUAL label)
        message(FATAL_ERROR "lumivex_test_binary(${folder}) called from tests/${label}: a binary is its folder's")
    endif()
    set(binary ${folder}_tests)

    add_executable(${binary} ${arg_SOURCES})
    target_include_directories(${binary} PRIVATE ${arg_INCLUDES})
    target_compile_definitions(${binary} PRIVATE ${arg_DEFINITIONS})
    if(arg_JUCE)
        lumivex_use_juce_of(${binary} ${arg_JUCE})
    endif()
    target_link_libraries(${binary} PRIVATE ${arg_LIBRARIES} lumivex_warnings)
    if(arg_DEPENDS)
        add_dependencies(${binary} ${arg_DEPENDS})
    endif()

    if(NOT arg_PLAIN)
        if(arg_OWN_MAIN)
            target_link_libraries(${binary} PRIVATE GTest::gtest)
        else()
            target_link_libraries(${binary} PRIVATE GTest::gtest_main)
        endif()
        set(serial)
        if(arg_SERIAL)
            set(serial RUN_SERIAL TRUE)
        endif()
        gtest_discover_tests(${binary} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${label} ${serial})
    endif()

    if(NOT arg_UNSANITIZED)
        add_dependencies(sanitized_tests ${binary})
    endif()
endfunction()

#   lumivex_test(<name> COMMAND ... [PROPERTIES ...])
# A test that is no GoogleTest binary's (a script, a plain program),
# labelled with its folder's name like the folder's binary.
function(lumivex_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;PROPERTIES")
    lumivex_folder_label(label)
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS ${label} ${arg_PROPERTIES})
endfunction()
