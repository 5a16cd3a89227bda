# Installs the build BUILD_DIR into the fresh prefix PREFIX and checks that every program in
# PROGRAMS lies in PREFIX/bin, and that every program in VERSIONED answers --version and --help
# as its first argument with status 0.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()
set(missing "")
foreach(p IN LISTS PROGRAMS)
  if(NOT EXISTS "${PREFIX}/bin/${p}" OR IS_DIRECTORY "${PREFIX}/bin/${p}")
    list(APPEND missing "${p}")
  endif()
endforeach()
if(missing)
  file(GLOB found RELATIVE "${PREFIX}" "${PREFIX}/*" "${PREFIX}/*/*")
  message(FATAL_ERROR "not installed into ${PREFIX}/bin: ${missing}\ninstalled: ${found}")
endif()
foreach(p IN LISTS VERSIONED)
  execute_process(COMMAND "${PREFIX}/bin/${p}" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^${p} \\(wlcal\\) [0-9]")
    message(FATAL_ERROR "${p} --version: status ${rc}, output '${out}${err}'")
  endif()
  execute_process(COMMAND "${PREFIX}/bin/${p}" --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: ${p}")
    message(FATAL_ERROR "${p} --help: status ${rc}, output '${out}${err}'")
  endif()
endforeach()
message(STATUS "installed into ${PREFIX}/bin: ${PROGRAMS}")
