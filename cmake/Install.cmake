# Installs the three libraries with their headers, pkg-config files and a CMake package. The tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(libraries kmhost kmchan kmstandin)
# Each finds the others beside itself: a program that names only libkmchan does not pass its own search path on.
set_target_properties(${libraries} PROPERTIES INSTALL_RPATH $ORIGIN)
install(TARGETS ${libraries} kmchan_headers EXPORT kmchan INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ ${PROJECT_BINARY_DIR}/generated/include/ TYPE INCLUDE)

set(package_directory ${CMAKE_INSTALL_LIBDIR}/cmake/kmchan)
install(EXPORT kmchan NAMESPACE kmchan:: FILE kmchanConfig.cmake DESTINATION ${package_directory})
write_basic_package_version_file(kmchanConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kmchanConfigVersion.cmake DESTINATION ${package_directory})

function(kmchan_pkg_config name description requires)
  set(directory ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${directory} OUTPUT_VARIABLE includes)
  configure_file(cmake/library.pc.in ${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

kmchan_pkg_config(kmhost "What libkmchan needs of the platform" "")
kmchan_pkg_config(kmchan "${PROJECT_DESCRIPTION}" kmhost)
kmchan_pkg_config(kmstandin "An in-process kernel for testing daemons that use libkmchan" kmchan)
