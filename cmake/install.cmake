# SPDX-License-Identifier: GPL-3.0-or-later
# The installed layout (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/telvario
#   share/telvario/TELVA.HLP
#   share/applications/<app id>.desktop
#   share/metainfo/<app id>.metainfo.xml
#   share/icons/hicolor/<n>x<n>/apps/<app id>.png
#   share/mime/packages/<app id>.xml (the phonebook file's type, *.tvd)
#   share/man/man1/telvario.1
#
# The package holds the same files, with the manual page compressed and the
# copyright file and changelog that Debian asks for.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME telvario)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The type of a phonebook file, as the desktop entry and the shared MIME
# database name it.
set(TELVARIO_PHONEBOOK_MIME_TYPE application/x-telvario-phonebook)
set(desktop_src ${CMAKE_SOURCE_DIR}/resources/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop)

configure_file(${desktop_src}/telvario.desktop.in ${desktop_out}/${TELVARIO_APP_ID}.desktop @ONLY)
configure_file(${desktop_src}/telvario.metainfo.xml.in
               ${desktop_out}/${TELVARIO_APP_ID}.metainfo.xml @ONLY)
configure_file(${desktop_src}/telvario.mime.xml.in ${desktop_out}/${TELVARIO_APP_ID}.xml @ONLY)
configure_file(${desktop_src}/telvario.1.in ${desktop_out}/telvario.1 @ONLY)

install(TARGETS telvario RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/TELVA.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/telvario)
install(FILES ${desktop_out}/${TELVARIO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_out}/${TELVARIO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_out}/${TELVARIO_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/appicon/telvario-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TELVARIO_APP_ID}.png)
endforeach()
install(FILES ${desktop_out}/telvario.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manpage)

# What only the package holds: Debian compresses manual pages and changelogs
# with gzip -9n (no name, no time stamp, so that builds repeat).
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
    OUTPUT ${desktop_out}/telvario.1.gz ${desktop_out}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${desktop_out}/telvario.1 > ${desktop_out}/telvario.1.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/resources/debian/changelog
            > ${desktop_out}/changelog.Debian.gz
    DEPENDS ${desktop_out}/telvario.1 ${CMAKE_SOURCE_DIR}/resources/debian/changelog
    VERBATIM)
add_custom_target(telvario_package_files ALL
    DEPENDS ${desktop_out}/telvario.1.gz ${desktop_out}/changelog.Debian.gz)
install(FILES ${desktop_out}/telvario.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${desktop_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/telvario COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvario)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Telvario developers")
set(CPACK_PACKAGE_CONTACT "The Telvario developers <telvario@users.noreply.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL telvario debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME telvario)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop phonebook with mail clips and modem dialing
Telvario keeps contacts (name, company, postal address, phone and fax
number, e-mail address and one of six categories) in one phonebook file and
shows them in a list window with four view styles. Contacts can be added,
edited, duplicated, deleted, sorted, found and printed, and exchanged with
other programs as vCard, CSV or TSV files; the CSV exports of other address
books are read as well.
For the selected contact it puts a mail or fax text on the clipboard and
starts the mail or fax program, or dials the number through a modem on a
serial port. An optional password guards the program.")
include(CPack)
