# The installable program and its Debian package (`make package`).
#
# The package holds what `cmake --install` puts under the prefix: the program
# as `tolvane`, its help pages, icons, desktop entry, manual page and
# documentation, and the deployment's settings file in /etc. The local VELM
# server and the benchmark tools have no install rules and stay out.

# Installing and packaging need the program only, not every test and tool.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY TRUE)

set(TOLVANE_PACKAGE_SOURCE ${CMAKE_SOURCE_DIR}/resources/package)
set(TOLVANE_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
set(TOLVANE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tolvane)

# The program file is built as "Tolvane" (its settings file beside it is
# named after it); installed, the command is "tolvane".
install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Tolvane\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tolvane\")")

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/help)

foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/tolvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tolvane.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/tolvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TOLVANE_PACKAGE_SOURCE}/tolvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Manual page and changelog, compressed as Debian wants them.
configure_file(${TOLVANE_PACKAGE_SOURCE}/tolvane.1.in ${TOLVANE_PACKAGE_STAGE}/tolvane.1 @ONLY)
configure_file(${TOLVANE_PACKAGE_SOURCE}/changelog.in ${TOLVANE_PACKAGE_STAGE}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(f tolvane.1 changelog)
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${TOLVANE_PACKAGE_STAGE}/${f}
                  OUTPUT_FILE ${TOLVANE_PACKAGE_STAGE}/${f}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${TOLVANE_PACKAGE_STAGE}/tolvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOLVANE_PACKAGE_STAGE}/changelog.gz ${TOLVANE_PACKAGE_SOURCE}/copyright DESTINATION ${TOLVANE_DOCDIR})

# The deployment's settings, every key commented out: a configuration file
# that removing the package keeps and upgrading never overwrites.
install(FILES ${TOLVANE_PACKAGE_SOURCE}/Tolvane.INI DESTINATION /etc/tolvane)
file(WRITE ${TOLVANE_PACKAGE_STAGE}/conffiles "/etc/tolvane/Tolvane.INI\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${TOLVANE_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tolvane developers")
set(CPACK_PACKAGE_CONTACT "Tolvane developers <tolvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "medication incident reporting for hospitals")
set(CPACK_PACKAGE_DESCRIPTION
  "Tolvane records a hospital's medication incidents (errors, near misses,\n"
  "hazards), classifies and analyses them, searches and reports them, and\n"
  "submits them without patient identity to VELM over HTTPS. Every change\n"
  "to an incident is kept in an audit trail. The data lives in an encrypted\n"
  "database in each user's data folder or in a folder the deployment names.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${TOLVANE_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit loads its display plugins (X11, Wayland) at run time; no link
# names them, so their package is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TOLVANE_PACKAGE_STAGE}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
