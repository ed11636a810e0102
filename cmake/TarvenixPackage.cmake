# What a desktop user gets beside the library: the programs' man pages, the
# desktop entry and icon, the shipped box files of the simulated box, the
# Python package's program; and the Debian package (cpack -G DEB) of all of it.
set(_pkg ${CMAKE_SOURCE_DIR}/packaging)

if(TARGET quorin-term)
  install(FILES ${_pkg}/man/quorin.1 ${_pkg}/man/quorin-term.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET quorin)
  install(FILES ${_pkg}/quorin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_pkg}/quorin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Box files for TARVENIX_SIM_BOX: the default box and the cases a user wants
# to see (older family, no box, no answer, output-only port, drifting converter).
file(GLOB TARVENIX_BOX_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/boxes/*.box)
install(FILES ${TARVENIX_BOX_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvenix/boxes)

# The Python package's program (its [project.scripts] entry for pip).
file(RELATIVE_PATH TARVENIX_PYTHON_FROM_BINDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TARVENIX_PYTHON_DIR}")
configure_file(${_pkg}/tarvenix-plot.in ${CMAKE_BINARY_DIR}/packaging/tarvenix-plot @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/tarvenix-plot DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT python)

# ---- Debian package --------------------------------------------------------
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for a package in Debian's places
# (the library then finds its bitstreams in /usr/share/tarvenix and keeps its
# calibration in /var/lib/tarvenix); the package is installed at the prefix
# the build was configured for, so that the paths compiled in hold.
configure_file(${_pkg}/debian/postinst.in ${CMAKE_BINARY_DIR}/packaging/debian/postinst @ONLY)
configure_file(${_pkg}/debian/postrm.in ${CMAKE_BINARY_DIR}/packaging/debian/postrm @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/postrm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Debian's place for the license of a package
install(FILES ${_pkg}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvenix)

set(CPACK_PACKAGE_NAME tarvenix)
set(CPACK_PACKAGE_VENDOR "The Tarvenix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver library and setup program for the Tarvenix measurement box")
set(CPACK_PACKAGE_DESCRIPTION
    "libtarvenix.so drives the analog/digital measurement box on the PC parallel port (direct port \
access, the kernel's ppdev driver, or a register-level simulated box). Quorin (window and terminal) \
sets the box up and tests it; tarvenix reads, logs and samples from scripts; the Python package \
tarvenix gives NumPy arrays and plots.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarvenix developers <tarvenix@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvenix.invalid/")
# the shared libraries the programs link (Qt, libedit, libzip, libc ...)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# the Python package's own needs; the rest works without them
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy, python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
