# Installs the library like any Linux library: libtarvenix.so.1 with its
# links, the header, the man page, a pkg-config file and a CMake package, and
# the bitstream files in <datadir>/tarvenix. The pkg-config file and the CMake
# package find everything relative to themselves, so an installed tree can be
# moved (cmake --install --prefix ... works without reconfiguring).
include(CMakePackageConfigHelpers)

set(TARVENIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tarvenix)
set(TARVENIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvenix)

install(TARGETS tarvenix EXPORT TarvenixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/library/man/tarvenix.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
foreach(f ${TARVENIX_BITSTREAMS})
  install(FILES ${TARVENIX_OUT}/${f} DESTINATION ${TARVENIX_INSTALL_DATADIR})
endforeach()

file(RELATIVE_PATH TARVENIX_PC_PREFIX_FROM_PCDIR
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvenix.pc.in ${CMAKE_BINARY_DIR}/tarvenix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tarvenix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT TarvenixTargets NAMESPACE Tarvenix:: DESTINATION ${TARVENIX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarvenixConfig.cmake.in
    ${CMAKE_BINARY_DIR}/TarvenixConfig.cmake
    INSTALL_DESTINATION ${TARVENIX_INSTALL_CMAKEDIR}
    PATH_VARS TARVENIX_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TarvenixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TarvenixConfig.cmake ${CMAKE_BINARY_DIR}/TarvenixConfigVersion.cmake
        DESTINATION ${TARVENIX_INSTALL_CMAKEDIR})
