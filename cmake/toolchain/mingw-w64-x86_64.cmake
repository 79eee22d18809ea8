# Cross build for 64-bit Windows with MinGW-w64; the tests run the .exe
# through Wine. Run as `cmake -P cmake/toolchain/mingw-w64-x86_64.cmake`, it
# prints what it needs from Debian, a line for each command: the command,
# then the package that brings it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The compiler's target: x86_64-w64-mingw32, on Microsoft's older C runtime
# (msvcrt.dll), or x86_64-w64-mingw32ucrt, on the Universal C Runtime.
set(TEMPCHECK_MINGW x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target: x86_64-w64-mingw32 or x86_64-w64-mingw32ucrt")
set(compiler_package g++-mingw-w64-x86-64)
if(TEMPCHECK_MINGW MATCHES "ucrt")
  set(compiler_package g++-mingw-w64-ucrt64)
endif()
# Debian 12 keeps the 64-bit half of Wine in a package of its own.
set(tempcheck_needs "${TEMPCHECK_MINGW}-g++ ${compiler_package}" "wine wine" "/usr/lib/wine/wine64 wine64")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEMPCHECK_MINGW)
set(CMAKE_CXX_COMPILER ${TEMPCHECK_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TEMPCHECK_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TEMPCHECK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE ";" "\n" needs "${tempcheck_needs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${needs}")
  return()
endif()
# A missing compiler is named with its package before CMake looks for it.
find_program(compiler ${CMAKE_CXX_COMPILER} NO_CACHE)
if(NOT compiler)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER}, MinGW-w64's compiler, was not found: install it "
                      "(Debian: ${compiler_package}) and configure again")
endif()

# Wine maps one page at a fixed address as a process starts. With the
# address space randomised, something else is now and then there first, and
# the start fails with status 1 and no output (here about one start in
# 5000): setarch -R starts Wine, and all it starts, without randomisation.
find_program(TEMPCHECK_WINE NAMES wine64 wine)
find_program(TEMPCHECK_SETARCH setarch)
if(TEMPCHECK_WINE AND TEMPCHECK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_SETARCH};${CMAKE_HOST_SYSTEM_PROCESSOR};-R;${TEMPCHECK_WINE}")
elseif(TEMPCHECK_WINE)
  message(WARNING "setarch was not found: one Wine start in some thousands may fail")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_WINE}")
else()
  set(tempcheck_emulator_missing "Wine is not installed (Debian: wine and wine64)")
endif()
