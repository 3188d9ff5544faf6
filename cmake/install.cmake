# Installation and Debian packages.
#
#   cmake --install build --prefix /usr [--component client|server]
#   (cd build && cpack -G DEB)   ->  vorlesk_*.deb and vorlesk-server_*.deb
#
# The client package: the program, vorlesk-provision, the desktop entry with
# its icon, the fonts' licence and the institute's guide. The server package:
# vorlesk-server, vorlesk-admin, a systemd unit running as the user
# "vorlesk", its default settings, the daily backup (vorlesk-backup with its
# service and timer) and the nginx example. Dependencies come
# from dpkg-shlibdeps, so they are the libraries the programs really load.

include(GNUInstallDirs)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/provision ${CMAKE_BINARY_DIR}/tools/provision)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/screenshots ${CMAKE_BINARY_DIR}/tools/screenshots)

set(VORLESK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# --- client ---------------------------------------------------------------
install(TARGETS vorlesk vorlesk-provision
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${VORLESK_PACKAGING_DIR}/client/vorlesk.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${CMAKE_SOURCE_DIR}/resources/Internet.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME vorlesk.png
  COMPONENT client)
install(FILES ${CMAKE_SOURCE_DIR}/resources/font/OFL.txt ${CMAKE_SOURCE_DIR}/resources/font/README
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlesk/fonts COMPONENT client)
if(EXISTS ${CMAKE_SOURCE_DIR}/docs)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlesk/guide COMPONENT client
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png"
    PATTERN "screenshots/*.sh" EXCLUDE)
endif()

# --- server ---------------------------------------------------------------
set(VORLESK_WITH_SERVER OFF)
if(TARGET vorlesk-server AND TARGET vorlesk-admin)
  set(VORLESK_WITH_SERVER ON)
  install(TARGETS vorlesk-server vorlesk-admin
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # Debian's systemd reads units from /usr/lib/systemd/system as well.
  install(FILES ${VORLESK_PACKAGING_DIR}/server/vorlesk-server.service
                ${VORLESK_PACKAGING_DIR}/server/vorlesk-server@.service
                ${VORLESK_PACKAGING_DIR}/server/vorlesk-backup.service
                ${VORLESK_PACKAGING_DIR}/server/vorlesk-backup.timer
    DESTINATION lib/systemd/system COMPONENT server)
  # The daily copy and its restore (vorlesk-backup.timer runs it).
  install(PROGRAMS ${VORLESK_PACKAGING_DIR}/server/vorlesk-backup
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # A conffile, so it always lives in /etc whatever the prefix; not
  # world-readable, as it may hold a PostgreSQL password.
  install(FILES ${VORLESK_PACKAGING_DIR}/server/vorlesk-server.default
    DESTINATION /etc/default RENAME vorlesk-server COMPONENT server
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  install(FILES ${VORLESK_PACKAGING_DIR}/nginx/nginx-vorlesk.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlesk-server/examples COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/server/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlesk-server COMPONENT server)
endif()

# --- Debian packages ------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vorlesk")
set(CPACK_PACKAGE_CONTACT "Vorlesk maintainers <vorlesk@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(VORLESK_WITH_SERVER)
  set(CPACK_COMPONENTS_ALL client server)
else()
  set(CPACK_COMPONENTS_ALL client)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME vorlesk)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION education)
# Qt's own dialogs in Arabic (the program loads qtbase_ar.qm at start-up).
# The fonts the pages fall back on where they name none (Latin letters,
# digits, the grade sheet's "tahoma"): those the build machine, and so the
# demo, draws with; the Arabic families the pages name are compiled in.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qttranslations5-l10n, fonts-noto-core, fonts-dejavu-core")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
  "Arabic exam client of the institute
Students take the institute's written exams over the internet with it;
supervisors compose, publish and grade them. The interface is Arabic and
right to left. vorlesk-provision writes a computer's settings.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vorlesk-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The maintainer scripts create the user "vorlesk" with adduser; the backups
# use SQLite's own shell (PostgreSQL's pg_dump comes with the server it uses).
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, sqlite3")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS postgresql-client)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${VORLESK_PACKAGING_DIR}/server/debian/postinst
  ${VORLESK_PACKAGING_DIR}/server/debian/prerm
  ${VORLESK_PACKAGING_DIR}/server/debian/postrm
  ${VORLESK_PACKAGING_DIR}/server/debian/conffiles)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "Institute server for the Vorlesk exam client
The endpoint the Vorlesk clients talk to (SQLite or PostgreSQL), its admin
command vorlesk-admin, and a systemd unit that runs it as the unprivileged
user vorlesk on loopback, to be put behind a TLS reverse proxy.")

include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/packaging-tests.cmake)
