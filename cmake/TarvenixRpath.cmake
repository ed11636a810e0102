# An installed program finds libtarvenix.so.1 in <prefix>/<libdir>: through
# the linker's search path where that is a system directory (/usr, and so
# the Debian package, gets no run path), else through a run path relative
# to the program, so that an install under any prefix runs as it is.
function(tarvenix_install_rpath target)
  list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" _system)
  if(_system EQUAL -1)
    file(RELATIVE_PATH _rel "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_rel}")
  endif()
endfunction()
