# What `cmake --install` puts where, for hosts built against the plug-in:
#
#   lib/libCorvLdapSearch.so*                         the plug-in library
#   include/CorvLdapSearch/CorvLdapSearch.h           its entry points
#   include/CorvLdapSearch/host/*.h                   the host contract they use
#   lib/cmake/CorvLdapSearch/                         find_package(CorvLdapSearch)
#                                                     -> CorvLdapSearch::CorvLdapSearch
#   lib/pkgconfig/corvldapsearch.pc                   pkg-config corvldapsearch
#
# corvane (bin/) and the settings window's defaults file (share/CorvLdapSearch/)
# are installed by their own folders. A host includes <CorvLdapSearch/CorvLdapSearch.h>.
# Everything is placed relative to the prefix, so `cmake --install --prefix DIR`
# gives a working tree at any DIR.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(corv_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CorvLdapSearch)
set(corv_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/CorvLdapSearch)

# The headers a host compiles against: the entry points and the host contract
# types they name (objects, variants, errors and their numbers, host objects,
# plug-in interfaces, the message service a host may replace).
install(FILES ${PROJECT_SOURCE_DIR}/LDAPConnector/CorvLdapSearch.h DESTINATION ${corv_include_dir})
install(FILES
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/ClassIds.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/Error.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/ErrorNumbers.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/HostObjects.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/MessageService.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/Object.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/PluginInterfaces.h
  ${PROJECT_SOURCE_DIR}/LDAPConnector/host/Variant.h
  DESTINATION ${corv_include_dir}/host)

install(TARGETS CorvLdapSearch EXPORT CorvLdapSearchTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT CorvLdapSearchTargets NAMESPACE CorvLdapSearch:: DESTINATION ${corv_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvLdapSearchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvLdapSearchConfig.cmake
  INSTALL_DESTINATION ${corv_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvLdapSearchConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvLdapSearchConfig.cmake ${PROJECT_BINARY_DIR}/CorvLdapSearchConfigVersion.cmake
  DESTINATION ${corv_package_dir})

# pkg-config: paths relative to the .pc file's own folder, so the file stays
# right under any install prefix.
file(RELATIVE_PATH corv_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" corv_pc_to_prefix "${corv_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvldapsearch.pc.in ${PROJECT_BINARY_DIR}/corvldapsearch.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvldapsearch.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
