# The Debian package: `cmake --build build --target package` writes
# build/kivander_<version>_amd64.deb from the Release build. Paths are those
# Debian's own plug-in packages use, so hosts and the shell find everything
# without setup. install-plugins (processor/) stays for builds in the home.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)

set(artefacts ${CMAKE_BINARY_DIR}/processor/Kivander_artefacts/$<CONFIG>)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

install(DIRECTORY ${artefacts}/VST3/Kivander.vst3 DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY $<TARGET_FILE_DIR:Kivander_LV2>/ DESTINATION lib/lv2/Kivander.lv2)
install(FILES $<TARGET_FILE:Kivander_VST> DESTINATION lib/vst)
install(FILES $<TARGET_FILE:Kivander_CLAP> DESTINATION lib/clap)
install(PROGRAMS $<TARGET_FILE:Kivander_Standalone> DESTINATION bin RENAME kivander)
set(tools kivander-render kivander-preset kivander-analyse)
install(TARGETS ${tools} RUNTIME DESTINATION bin)

# libkivander, the instrument's C interface, for programs that embed it:
# shared and static, with its header and pkg-config file.
set(libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
install(TARGETS kivander_shared LIBRARY DESTINATION ${libdir})
install(FILES ${KIVANDER_STATIC_ARCHIVE} DESTINATION ${libdir})
install(FILES ${CMAKE_SOURCE_DIR}/instrument/kivander.h DESTINATION include)
install(FILES ${CMAKE_BINARY_DIR}/instrument/kivander.pc DESTINATION ${libdir}/pkgconfig)

# Each tool's manual page is written by hand beside its --help (a test keeps
# the two naming the same options), with the project's version filled in.
set(man_pages)
foreach(tool IN LISTS tools)
    configure_file(${packaging}/${tool}.1.in ${generated}/${tool}.1 @ONLY)
    set(page ${generated}/${tool}.1.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${GZIP} -9nc ${generated}/${tool}.1 > ${page}
        DEPENDS ${generated}/${tool}.1 ${packaging}/${tool}.1.in
        COMMENT "Compressing the manual page of ${tool}"
        VERBATIM)
    list(APPEND man_pages ${page})
    install(FILES ${generated}/kivander-tools.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${tool})
endforeach()
add_custom_command(OUTPUT ${generated}/kivander.1.gz
    COMMAND ${GZIP} -9nc ${packaging}/kivander.1 > ${generated}/kivander.1.gz
    DEPENDS ${packaging}/kivander.1
    VERBATIM)
list(APPEND man_pages ${generated}/kivander.1.gz)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${packaging}/kivander-tools.bash ${generated}/kivander-tools.bash COPYONLY)

# The Standalone in the desktop's menus.
add_custom_command(OUTPUT ${generated}/kivander.png
    COMMAND make_pictures ${KIVANDER_ROBOTO_TTF} --icon ${generated}/kivander.png
    DEPENDS make_pictures
    COMMENT "Painting the application icon"
    VERBATIM)
install(FILES ${packaging}/kivander.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/kivander.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The texture library: sources, compiled textures and pad pictures.
install(DIRECTORY ${KIVANDER_LIBRARY_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivander/presets)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/presets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivander/presets
        FILES_MATCHING PATTERN "*.preset")

# Debian's changelog for a native package, dated by SOURCE_DATE_EPOCH when set.
string(TIMESTAMP KIVANDER_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz
    COMMAND ${GZIP} -9nc ${generated}/changelog > ${generated}/changelog.gz
    DEPENDS ${generated}/changelog
    VERBATIM)
install(FILES ${generated}/changelog.gz ${packaging}/copyright ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/resources/CREDITS.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivander)
add_custom_target(package-files ALL
    DEPENDS ${man_pages} ${generated}/kivander.png ${generated}/changelog.gz texture-library)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivander)
set(CPACK_PACKAGE_VENDOR Ostrelle)
set(CPACK_PACKAGE_CONTACT "Ostrelle <info@kivander.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "instrument plug-in that synthesises natural sound textures")
# The synopsis comes first by itself; CPack indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kivander synthesises water, fire and wind: drops, bubbles, crackles,
gusts and leaves, spread around the listener and heard as binaural stereo,
on 5.1, 7.1 and octagon speakers, or as a first- to third-order AmbiX
sound field for an ambisonic decoder. An X/Y pad moves through each
texture.

This package holds the VST3, LV2 and VST 2.4 plug-ins, the standalone
application, the command-line renderer and preset tools, and the texture
library.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kivander.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Standalone opens libjack itself when JACK is picked.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package target builds everything first; cpack itself only installs
# (under /usr, stripped), so the tests can call it on a built tree without
# starting a build.
configure_file(${packaging}/install.cmake.in ${generated}/install.cmake @ONLY)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS ${generated}/install.cmake)
include(CPack)
