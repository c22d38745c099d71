# Installing and packaging: `cmake --install` puts both programs, the app's assets, its desktop
# entry and icons, and the service's systemd unit and examples under the prefix; CPack makes one
# .deb per component ("app": keyfinch, "server": keyfinch-server). systemd looks in PREFIX/lib,
# never in a multiarch library folder, so its files go there whatever CMAKE_INSTALL_LIBDIR says.
include(GNUInstallDirs)

if(TARGET keyfinch)
  install(TARGETS keyfinch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
  # The app reads these from ../share/keyfinch beside its executable. A package points at the
  # fonts Debian ships (fonts-dejavu-core) rather than carrying its own copy.
  if(KEYFINCH_SYSTEM_FONTS)
    foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf)
      install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/keyfinch/fonts\")
        file(CREATE_LINK ../../fonts/truetype/dejavu/${font}
             \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/keyfinch/fonts/${font}\" SYMBOLIC)
      " COMPONENT app)
    endforeach()
  else()
    install(DIRECTORY assets/fonts DESTINATION ${CMAKE_INSTALL_DATADIR}/keyfinch COMPONENT app)
  endif()
  install(FILES assets/settings.json assets/icon.png assets/click.wav DESTINATION ${CMAKE_INSTALL_DATADIR}/keyfinch
          COMPONENT app)
  install(FILES packaging/keyfinch.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
  foreach(size 48 64 128 256 512)
    install(FILES assets/icons/keyfinch-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME keyfinch.png
            COMPONENT app)
  endforeach()
  install(FILES assets/icons/keyfinch.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT app)
endif()

if(TARGET keyfinch-server)
  install(TARGETS keyfinch-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # The unit names the program by its absolute path, so it is written at install time for the
  # prefix being installed into (--prefix; /usr in a package), straight to its place: concurrent
  # installs from one build tree share no file.
  install(CODE "
    set(KEYFINCH_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(KEYFINCH_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/keyfinch-server\")
    # /usr keeps its settings in /etc (a package's conffile); any other prefix in PREFIX/etc.
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(KEYFINCH_CONF_DIR /etc/keyfinch)
    else()
      set(KEYFINCH_CONF_DIR \"\${CMAKE_INSTALL_PREFIX}/etc/keyfinch\")
    endif()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/server/deploy/keyfinch-server.conf\"
         DESTINATION \"\${KEYFINCH_CONF_DIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/keyfinch-server.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/server/deploy/keyfinch-server.service.in\" \"\${unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
  " COMPONENT server)
  install(FILES server/deploy/keyfinch-server.sysusers DESTINATION lib/sysusers.d
          RENAME keyfinch-server.conf COMPONENT server)
  install(FILES server/README.md server/deploy/nginx-keyfinch.conf server/deploy/nginx-keyfinch-cluster.conf
                server/deploy/keyfinch-server.env.example
                assets/sample-codes.json docs/openapi.yaml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keyfinch-server COMPONENT server)
  install(DIRECTORY deploy/mqtt deploy/fail2ban DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keyfinch-server
          COMPONENT server)
  # The web page (GET /): the server reads it from ../share/keyfinch-server/web beside its executable.
  install(DIRECTORY server/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/keyfinch-server/web COMPONENT server)
endif()

# Each package's copyright (DEP-5) and changelog, as Debian policy places them; manual pages
# made from each program's --help by help2man, so that they never drift from it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
set(KEYFINCH_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
find_program(HELP2MAN help2man)
foreach(entry "keyfinch:6:app:--help:Keyfinch, SHiFT codes for Borderlands players"
              "keyfinch-server:8:server:--help-all:the Keyfinch code service")
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 section)
  list(GET parts 2 component)
  list(GET parts 3 helpOption)
  list(GET parts 4 summary)
  if(TARGET ${program} AND HELP2MAN)
    set(page ${CMAKE_BINARY_DIR}/packaging/${program}.${section})
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=${section}
                               --name=${summary} --version-string=${PROJECT_VERSION}
                               --help-option=${helpOption}
                               --output=${page} $<TARGET_FILE:${program}>
                       COMMAND gzip -9n -f ${page}
                       DEPENDS ${program} VERBATIM)
    list(APPEND KEYFINCH_PACKAGE_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endif()
  if(TARGET ${program})
    install(FILES packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${program} COMPONENT ${component})
  endif()
endforeach()
add_custom_target(keyfinch_package_files ALL DEPENDS ${KEYFINCH_PACKAGE_FILES})

set(CPACK_PACKAGE_NAME keyfinch)
set(CPACK_PACKAGE_VENDOR "Keyfinch")
set(CPACK_PACKAGE_CONTACT "Keyfinch developers <support@keyfinch.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packages install where the programs were configured to live (the package preset: /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Staged through DESTDIR, so that install-time paths (the unit's) are the package's own.
set(CPACK_SET_DESTDIR ON)
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL app server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Stripped programs; their debug information goes to keyfinch-dbgsym and keyfinch-server-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_APP_PACKAGE_NAME keyfinch)
set(CPACK_DEBIAN_APP_DESCRIPTION "SHiFT codes for Borderlands players\nKeyfinch shows the current SHiFT codes from a Keyfinch code service,\nwith their rewards and a countdown to their expiry.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME keyfinch-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Keyfinch code service for SHiFT codes\nAn HTTP/JSON service holding SHiFT codes, the accounts that read or\nchange them, and their sessions, on SQLite or PostgreSQL; with a\nsystemd unit and an nginx example.")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "nginx")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/keyfinch-server/postinst;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/keyfinch-server/prerm;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/keyfinch-server/postrm;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/keyfinch-server/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
