# Where a system install puts everything, and the Debian package of it:
# the VST3 and LV2 bundles where Linux hosts look for them, the factory
# presets where VST3 hosts share them, the command-line host as `lumivex`.

include(GNUInstallDirs)
set(artefacts "${CMAKE_BINARY_DIR}/Lumivex_artefacts/$<CONFIG>")
install(DIRECTORY "${artefacts}/VST3/Lumivex.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${artefacts}/LV2/Lumivex.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${CMAKE_BINARY_DIR}/presets/" DESTINATION share/vst3/presets/Glimmerfold/Lumivex
        FILES_MATCHING PATTERN "*.vstpreset" PATTERN "CMakeFiles" EXCLUDE)
install(PROGRAMS $<TARGET_FILE:lumivex-host> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME lumivex)
set(binaries bin/lumivex lib/vst3/Lumivex.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/Lumivex.so
             lib/lv2/Lumivex.lv2/libLumivex.so)
set(formats "VST3 and LV2")
# The CLAP where CLAP hosts look for it, when the build made one.
if(TARGET Lumivex_CLAP)
    install(FILES $<TARGET_FILE:Lumivex_CLAP> DESTINATION lib/clap)
    list(APPEND binaries lib/clap/Lumivex.clap)
    set(formats "VST3, LV2 and CLAP")
endif()
# Installed binaries carry no symbols, as Debian's policy asks.
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(binary ${binaries})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${root}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

# Debian's documentation files: the copyright in its machine-readable form
# and a changelog, compressed as the policy asks.
set(docs "${CMAKE_BINARY_DIR}/package-docs")
file(MAKE_DIRECTORY "${docs}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright" "${docs}/copyright" COPYONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${docs}/changelog" @ONLY)
add_custom_command(OUTPUT "${docs}/changelog.gz"
    COMMAND gzip -9 -n -c "${docs}/changelog" > "${docs}/changelog.gz"
    DEPENDS "${docs}/changelog" VERBATIM)
set(help_text "${PROJECT_SOURCE_DIR}/tools/lumivex-host/help.txt")
add_custom_command(OUTPUT "${docs}/lumivex.1.gz"
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/lumivex.1.in -DHELP=${help_text}
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${docs}/lumivex.1 -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMAND gzip -9 -n -c "${docs}/lumivex.1" > "${docs}/lumivex.1.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/lumivex.1.in" ${help_text} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    VERBATIM)
add_custom_target(package_docs ALL DEPENDS "${docs}/changelog.gz" "${docs}/lumivex.1.gz")
install(FILES "${docs}/copyright" "${docs}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumivex)
install(FILES "${docs}/lumivex.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Glimmerfold")
set(CPACK_PACKAGE_CONTACT "Glimmerfold <plugins@glimmerfold.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo tremolo plug-in (${formats})")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumivex modulates the loudness of the left and the right channel with a
low-frequency oscillator whose curve morphs from square through triangle to
sine, free or locked to the host's tempo.
The package holds the ${formats} plug-ins, factory presets,
and lumivex, a command-line host that renders audio files through the
plug-in and reads and writes its presets.")
include(CPack)
