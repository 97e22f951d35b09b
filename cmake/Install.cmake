# What `cmake --install` puts where, and the Debian package made from it
# (`bash scripts/package`). The installed programs find their data relative
# to themselves (../share/orvik-rescaler, ../share/doc/orvik-rescaler), so
# the tree works under any prefix; nothing below bakes in an absolute path.

set(ORVIK_PACKAGE_NAME orvik-rescaler)
set(ORVIK_APP_ID example.halvard.OrvikRescaler)
# Written into the changelog and the AppStream release.
set(ORVIK_PACKAGE_VERSION ${PROJECT_VERSION})
include(GNUInstallDirs)
set(ORVIK_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/${ORVIK_PACKAGE_NAME})
# The package's own documentation folder (Debian's place for its copyright),
# whatever another project set CMAKE_INSTALL_DOCDIR to.
set(ORVIK_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVIK_PACKAGE_NAME})
set(package_files ${PROJECT_SOURCE_DIR}/resources/package)
set(generated ${CMAKE_BINARY_DIR}/package)

install(TARGETS OrvikRescaler orvik orvik-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Read at run time: the schemas, the window's catalogue, the manuals.
install(FILES ${PROJECT_SOURCE_DIR}/resources/schemas/DeviceDescription.schema.json
              ${PROJECT_SOURCE_DIR}/resources/schemas/DeviceSettings.schema.json
        DESTINATION ${ORVIK_DATA_DESTINATION}/Resources)
install(DIRECTORY ${ORVIK_RUNTIME_DIR}/translations/ DESTINATION ${ORVIK_DATA_DESTINATION}/translations
        FILES_MATCHING PATTERN "*.qm")
install(FILES ${ORVIK_RUNTIME_DIR}/OrvikRescaler.pdf ${ORVIK_RUNTIME_DIR}/OrvikRescaler_de.pdf
        DESTINATION ${ORVIK_DOC_DESTINATION})

# The desktop: entry, icon, AppStream metadata, shell completion.
install(FILES ${package_files}/${ORVIK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${package_files}/${ORVIK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${package_files}/${ORVIK_APP_ID}.metainfo.xml ${generated}/${ORVIK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${ORVIK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${package_files}/orvik.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME orvik)

# Debian's copyright file and the changelog, compressed as its policy wants.
configure_file(${package_files}/changelog ${generated}/changelog @ONLY)
add_custom_command(
    OUTPUT ${generated}/changelog.gz
    COMMAND gzip -9nkf ${generated}/changelog
    DEPENDS ${generated}/changelog
    VERBATIM)
add_custom_target(orvik_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${package_files}/copyright ${generated}/changelog.gz DESTINATION ${ORVIK_DOC_DESTINATION})

# Manual pages made from each program's own --help, a page per subcommand of
# orvik. help2man runs the built programs through small launchers named like
# the pages, which hide the build folder from the programs' usage lines.
find_program(ORVIK_HELP2MAN help2man)
if(ORVIK_HELP2MAN)
    set(man_pages
        "OrvikRescaler|OrvikRescaler||rescale an Orvik flow sensor to another pipe size"
        "orvik-sim|orvik-sim||simulated Orvik flow sensor on a pseudo-terminal"
        "orvik|orvik||service command line for Orvik flow sensors"
        "orvik-rescale|orvik|rescale|rescale an Orvik sensor to another pipe size"
        "orvik-values|orvik|values|read an Orvik sensor's live values"
        "orvik-flash|orvik|flash|upload firmware through an Orvik sensor's bootloader"
        "orvik-backup|orvik|backup|save every parameter of an Orvik sensor"
        "orvik-restore|orvik|restore|write a backup back into an Orvik sensor")
    set(man_outputs)
    foreach(page ${man_pages})
        string(REPLACE "|" ";" fields "${page}")
        list(GET fields 0 name)
        list(GET fields 1 program)
        list(GET fields 2 subcommand)
        list(GET fields 3 summary)
        set(launcher ${generated}/launchers/${name})
        file(GENERATE OUTPUT ${launcher}
             CONTENT "#!/bin/bash\nexport QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0\nexec -a ${program} \"$<TARGET_FILE:${program}>\" ${subcommand} \"$@\"\n"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                              WORLD_EXECUTE)
        add_custom_command(
            OUTPUT ${generated}/man/${name}.1.gz
            COMMAND ${ORVIK_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                    --name=${summary} --output=${generated}/man/${name}.1 ${launcher}
            COMMAND gzip -9nf ${generated}/man/${name}.1
            DEPENDS ${program}
            COMMENT "Manual page ${name}(1)"
            VERBATIM)
        list(APPEND man_outputs ${generated}/man/${name}.1.gz)
    endforeach()
    file(MAKE_DIRECTORY ${generated}/man)
    add_custom_target(orvik_man_pages ALL DEPENDS ${man_outputs})
    install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man not found (scripts/setup installs it): no manual pages")
endif()

# The Debian package: runtime dependencies from dpkg-shlibdeps, plus the SVG
# plugin, which Qt loads at run time for the icons and no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvard GmbH")
set(CPACK_PACKAGE_CONTACT "Halvard GmbH <service@halvard.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool that rescales Orvik flow sensors")
set(CPACK_PACKAGE_DESCRIPTION
    "A technician connects an Orvik industrial flow sensor through its serial\n"
    "interface adapter, picks the pipe size and presses Parameterize: the tool\n"
    "identifies the sensor, scales its k-factor to the new pipe and writes range,\n"
    "units and name into its non-volatile memory with read-back, after saving a\n"
    "backup.\n"
    "The package holds the window OrvikRescaler, the command line orvik (rescale,\n"
    "live values, firmware update, backup and restore) and the simulated sensor\n"
    "orvik-sim.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://halvard.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
