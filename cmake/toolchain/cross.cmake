# What the toolchain files share, once each has set CMAKE_CXX_COMPILER,
# compiler_package, FIND_ROOT and tempcheck_needs (each command it needs and
# the Debian package that brings it), which `cmake -P FILE.cmake` prints.
set(CMAKE_FIND_ROOT_PATH ${FIND_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE ";" "\n" needs "${tempcheck_needs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${needs}")
else()
  find_program(compiler ${CMAKE_CXX_COMPILER} NO_CACHE)
  if(NOT compiler)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} was not found: install it (Debian: ${compiler_package}) and "
                        "configure again")
  endif()
endif()
