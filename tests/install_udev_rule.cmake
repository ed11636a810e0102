# cmake --install puts the udev rule of the ppdev backend in place, unchanged.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repo> -DRULES_DIR=<relative dir> -DPREFIX=<scratch dir>
#         -P install_udev_rule.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component udev
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${out}")
endif()
set(rule ${PREFIX}/${RULES_DIR}/60-tarvenix-parport.rules)
if(NOT EXISTS ${rule})
  message(FATAL_ERROR "no rule at ${rule}: ${out}")
endif()
file(READ ${rule} installed)
file(READ ${SOURCE_DIR}/library/60-tarvenix-parport.rules source)
file(REMOVE_RECURSE ${PREFIX})
if(NOT installed STREQUAL source)
  message(FATAL_ERROR "installed rule differs from library/60-tarvenix-parport.rules")
endif()
if(NOT installed MATCHES "SUBSYSTEM==\"ppdev\"[^\n]*GROUP=\"lp\"[^\n]*MODE=\"0660\"")
  message(FATAL_ERROR "the rule does not give the ppdev nodes to group lp:\n${installed}")
endif()
