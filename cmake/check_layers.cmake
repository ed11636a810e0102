# Reads the #include lines of the library, the simulated box and Quorin's core
# and fails on an edge against the layers, which are the library's folders:
#   platform < port < bus < blocks (device blocks) < procedures < abi
# A file may include its own unit, its own layer (device blocks excepted: they
# use only the bus) and the layers below. The port layer may also include the
# simulated box, which stands outside the library. bus/device.h, the one
# Device, is included only where the exports, the frame, the bus cycles and
# the messages reach it. sim/ includes no library header; app/core includes
# no Qt header.
#   cmake -DSOURCE_DIR=<repo> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

# A library file's layer is its folder below library/; the folders, from the
# ground up. library/tarvenix.h, the exported interface with its types, may
# be included from every layer.
set(_names platform port bus blocks procedures abi)

function(layer_of unit out)
  if(unit STREQUAL "tarvenix")
    set(${out} -2 PARENT_SCOPE)   # the interface header
    return()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${unit}")
  if(NOT unit MATCHES "/")
    set(folder "")
  endif()
  list(FIND _names "${folder}" i)
  set(${out} ${i} PARENT_SCOPE)
endfunction()

set(_violations "")

file(GLOB_RECURSE _lib RELATIVE ${SOURCE_DIR}/library ${SOURCE_DIR}/library/*.h ${SOURCE_DIR}/library/*.cpp)
foreach(f IN LISTS _lib)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${f}")
  layer_of("${unit}" from)
  if(from EQUAL -2)
    continue()   # the interface header includes nothing of the library
  endif()
  if(from EQUAL -1)
    list(JOIN _names ", " _folders)
    list(APPEND _violations "library/${f}: in no layer folder (${_folders})")
    continue()
  endif()
  list(GET _names ${from} from_name)
  file(STRINGS ${SOURCE_DIR}/library/${f} incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS incs)
    string(REGEX REPLACE ".*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    string(REGEX REPLACE "\\.h$" "" to_unit "${inc}")
    if(to_unit STREQUAL unit)
      continue()
    endif()
    # The one Device behind the exports: internal functions take the records
    # they need; only the exports, the frame that fills the Device at load,
    # the bus cycles (its link) and the messages (its sink) reach it.
    if(inc STREQUAL "bus/device.h" AND NOT unit MATCHES "^(abi/.*|bus/(frame|bus|messages|device))$")
      list(APPEND _violations "library/${f}: includes bus/device.h (the one Device is handed down by the exports)")
      continue()
    endif()
    if(inc MATCHES "^sim/")
      if(NOT from_name STREQUAL "port")
        list(APPEND _violations "library/${f}: includes ${inc} (only the port layer reaches the simulated box)")
      endif()
      continue()
    endif()
    layer_of("${to_unit}" to)
    if(to EQUAL -2)
      continue()
    endif()
    if(to EQUAL -1)
      list(APPEND _violations "library/${f}: includes ${inc}, which is in no layer")
      continue()
    endif()
    list(GET _names ${to} to_name)
    if(to GREATER from OR (to EQUAL from AND from_name STREQUAL "blocks"))
      list(APPEND _violations "library/${f} (${from_name}): includes ${inc} (${to_name})")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE _sim RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/sim/*.cpp)
foreach(f IN LISTS _sim)
  file(STRINGS ${SOURCE_DIR}/${f} incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS incs)
    string(REGEX REPLACE ".*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    get_filename_component(dir ${f} DIRECTORY)
    if(NOT EXISTS ${SOURCE_DIR}/${dir}/${inc} AND NOT EXISTS ${SOURCE_DIR}/sim/${inc})
      list(APPEND _violations "${f}: includes ${inc}, which is not the simulator's own")
    elseif(inc MATCHES "tarvenix\\.h$" OR inc MATCHES "^(platform|port|bus|blocks|procedures|library)/")
      list(APPEND _violations "${f}: includes library header ${inc}")
    endif()
  endforeach()
endforeach()

if(EXISTS ${SOURCE_DIR}/app/core)
  file(GLOB_RECURSE _core RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/core/*.h ${SOURCE_DIR}/app/core/*.cpp)
  foreach(f IN LISTS _core)
    file(STRINGS ${SOURCE_DIR}/${f} incs REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
    foreach(line IN LISTS incs)
      list(APPEND _violations "${f}: includes a Qt header (${line})")
    endforeach()
  endforeach()
endif()

# Quorin's front ends ask the core; only the core calls the library. The
# window program's host hooks are the host's side of the library's
# interface and are declared there.
foreach(front gui term)
  if(EXISTS ${SOURCE_DIR}/app/${front})
    file(GLOB_RECURSE _front RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/${front}/*.h ${SOURCE_DIR}/app/${front}/*.cpp)
    foreach(f IN LISTS _front)
      if(f MATCHES "host_hooks")
        continue()
      endif()
      file(STRINGS ${SOURCE_DIR}/${f} incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"tarvenix\\.h\"")
      foreach(line IN LISTS incs)
        list(APPEND _violations "${f}: includes the library's header (a front end asks the core)")
      endforeach()
    endforeach()
  endif()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " text)
  message(FATAL_ERROR "layer edges against the layers:\n  ${text}")
endif()
message(STATUS "layers: no include goes against the layers")
