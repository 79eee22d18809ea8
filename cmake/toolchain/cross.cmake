# What the toolchain files share, once each has set CMAKE_CXX_COMPILER,
# FIND_ROOT and tempcheck_needs: the compiler, then what runs its programs,
# each a command and the Debian package that brings it, which `cmake -P
# FILE.cmake` prints and CMakeLists.txt checks before anything else.
set(CMAKE_FIND_ROOT_PATH ${FIND_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE ";" "\n" needs "${tempcheck_needs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${needs}")
endif()
