# `cpack -G DEB` (./run package): one Debian package of everything `cmake --install`
# puts in place (cmake/CorvLdapSearchInstall.cmake, corvane, the settings window's
# defaults file), under /usr. A build configured with CMAKE_INSTALL_PREFIX=/usr
# puts the library in the multiarch folder (lib/<triplet>/), as Debian does.
#
# dpkg-shlibdeps finds the packages of the shared libraries that the library
# and corvane link, with the versions they need. The one dependency written
# here is what no link shows: Cyrus SASL's GSSAPI mechanism, which libsasl2
# loads at run time for a Kerberos bind. The package's shlibs file lets other
# packages' dpkg-shlibdeps find libCorvLdapSearch.so.1 in turn.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvldapsearch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "CorvLdapSearch developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "LDAP person search and import plug-in for the Corvane records-management host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The plug-in library libCorvLdapSearch.so with its headers, CMake package and
pkg-config file, the corvane program and the settings window's defaults.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsasl2-modules-gssapi-mit")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
