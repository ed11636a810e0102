# Installs the library like any Linux library: libtarvenix.so.1 with its
# links, the header, the man page and the example programs, a pkg-config
# file and a CMake package, and
# the bitstream files in <datadir>/tarvenix. `cmake --install --prefix P`
# works without reconfiguring: the CMake package finds everything relative to
# itself, and the pkg-config file is written for P at install time.
include(CMakePackageConfigHelpers)

set(TARVENIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tarvenix)
set(TARVENIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvenix)

install(TARGETS tarvenix EXPORT TarvenixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/library/man/tarvenix.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/read_voltages.c ${CMAKE_SOURCE_DIR}/examples/outputs_and_ports.c
              ${CMAKE_SOURCE_DIR}/examples/triggered_sampling.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
foreach(f ${TARVENIX_BITSTREAMS})
  install(FILES ${TARVENIX_OUT}/${f} DESTINATION ${TARVENIX_INSTALL_DATADIR})
endforeach()

# The pkg-config file is written at install time, so that it names the prefix
# actually installed to (cmake --install --prefix ...).
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
")
foreach(v LIBDIR INCLUDEDIR DATADIR)
  set(_dir ${CMAKE_INSTALL_${v}})
  if(v STREQUAL "DATADIR")
    set(_dir ${TARVENIX_INSTALL_DATADIR})
  endif()
  if(IS_ABSOLUTE "${_dir}")
    install(CODE "set(PC_${v} \"${_dir}\")")
  else()
    install(CODE "set(PC_${v} \"\\\${prefix}/${_dir}\")")
  endif()
endforeach()
install(CODE "configure_file(\"${CMAKE_CURRENT_LIST_DIR}/tarvenix.pc.in\"
                             \"${CMAKE_BINARY_DIR}/install/tarvenix.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/install/tarvenix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT TarvenixTargets NAMESPACE Tarvenix:: DESTINATION ${TARVENIX_INSTALL_CMAKEDIR})
# The package files are made for the install tree only (the targets file exists
# there alone), so they are written into a folder find_package() does not
# search: at the top of the build tree, a project with the build's bin/ on
# PATH would find a TarvenixConfig.cmake without its targets. Build trees
# configured before keep such a file there; it goes.
set(_config_dir ${CMAKE_BINARY_DIR}/install-config)
file(REMOVE ${CMAKE_BINARY_DIR}/TarvenixConfig.cmake ${CMAKE_BINARY_DIR}/TarvenixConfigVersion.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarvenixConfig.cmake.in
    ${_config_dir}/TarvenixConfig.cmake
    INSTALL_DESTINATION ${TARVENIX_INSTALL_CMAKEDIR}
    PATH_VARS TARVENIX_INSTALL_DATADIR)
write_basic_package_version_file(${_config_dir}/TarvenixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${_config_dir}/TarvenixConfig.cmake ${_config_dir}/TarvenixConfigVersion.cmake
        DESTINATION ${TARVENIX_INSTALL_CMAKEDIR})
