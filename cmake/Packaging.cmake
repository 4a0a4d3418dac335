# The runtime's own Debian package, so that application packages (quorvel package) can depend on
# it: `cmake --build build --target package` runs CPack's DEB generator over what
# `cmake --install` installs (the program, its templates and packaging files under
# share/quorvel). dpkg-shlibdeps (dpkg-dev) declares the shared libraries the program links as
# its Depends.

# The version is the one the program reports (QuorvelLib/Classes/QRLVersion.h).
file(STRINGS ${PROJECT_SOURCE_DIR}/QuorvelLib/Classes/QRLVersion.h QRL_VERSION_LINES
  REGEX "kQRLVersion(Major|Minor|Patch) = [0-9]+")
foreach(part Major Minor Patch)
  string(REGEX MATCH "kQRLVersion${part} = ([0-9]+)" _ "${QRL_VERSION_LINES}")
  set(QRL_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()

# Debian's notes every package carries: the copyright, a compressed changelog and the manual.
set(QRL_PACKAGE_DOC ${PROJECT_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${QRL_PACKAGE_DOC})
string(TIMESTAMP QRL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${QRL_PACKAGE_DOC}/changelog "quorvel (${QRL_VERSION_Major}.${QRL_VERSION_Minor}.${QRL_VERSION_Patch}) unstable; urgency=medium

  * Built from the source tree.

 -- The Quorvel developers <quorvel@quorvel.org>  ${QRL_PACKAGE_DATE}
")
configure_file(${PROJECT_SOURCE_DIR}/packaging/quorvel.1 ${QRL_PACKAGE_DOC}/quorvel.1 COPYONLY)
execute_process(COMMAND gzip -9nf ${QRL_PACKAGE_DOC}/changelog ${QRL_PACKAGE_DOC}/quorvel.1)
install(FILES ${QRL_PACKAGE_DOC}/quorvel.1.gz DESTINATION share/man/man1)
install(FILES ${QRL_PACKAGE_DOC}/changelog.gz DESTINATION share/doc/quorvel)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/runtime-copyright DESTINATION share/doc/quorvel
  RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QRL_VERSION_Major}.${QRL_VERSION_Minor}.${QRL_VERSION_Patch})
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel@quorvel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runtime for desktop applications made of web content")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel hosts an application's web content in WebKitGTK and gives it
native services (files, transfers, SQLite databases, device information,
location) through a JSON command bridge. quorvel run runs an application
bundle; quorvel create starts one; quorvel package makes a Debian package of
one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Xvfb serves --headless on a machine without a display; media-types holds the table of file
# types (dpkg-deb, which builds application packages, is always there).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xvfb")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "media-types")
set(CPACK_STRIP_FILES ON)
include(CPack)
