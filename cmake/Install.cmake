# Installs the three libraries with their headers, pkg-config files and a CMake package. The tree can be moved, but for
# the pkg-config files, which name the directories that it was installed into.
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

# A pkg-config file names its directories in full, which are known only when the package is installed: `cmake --install
# --prefix` may give another prefix than the configured one.
function(kmchan_pkg_config name description requires)
  set(libdir @libdir@)
  set(includedir @includedir@)
  set(template ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  configure_file(cmake/library.pc.in ${template} @ONLY)
  install(CODE "
    set(prefix \${CMAKE_INSTALL_PREFIX})
    set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
    set(includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
    cmake_path(ABSOLUTE_PATH prefix)
    cmake_path(ABSOLUTE_PATH libdir BASE_DIRECTORY \${prefix} NORMALIZE)
    cmake_path(ABSOLUTE_PATH includedir BASE_DIRECTORY \${prefix} NORMALIZE)
    set(file \$ENV{DESTDIR}\${libdir}/pkgconfig/${name}.pc)
    message(STATUS \"Installing: \${file}\")
    configure_file([[${template}]] \${file} @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${file})")
endfunction()

kmchan_pkg_config(kmhost "What libkmchan needs of the platform" "")
kmchan_pkg_config(kmchan "${PROJECT_DESCRIPTION}" kmhost)
kmchan_pkg_config(kmstandin "An in-process kernel for testing daemons that use libkmchan" kmchan)
