# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
# Where Wine is installed, the tests run the .exe through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# TEMPCHECK_MINGW names the compiler's target: x86_64-w64-mingw32, on
# Microsoft's older C runtime (msvcrt.dll), or x86_64-w64-mingw32ucrt, on
# the Universal C Runtime that MSVC uses (Debian 13: g++-mingw-w64-ucrt64).
set(TEMPCHECK_MINGW x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target: x86_64-w64-mingw32 or x86_64-w64-mingw32ucrt")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEMPCHECK_MINGW)
set(CMAKE_CXX_COMPILER ${TEMPCHECK_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TEMPCHECK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEMPCHECK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine maps one page at a fixed address as a process starts. With the
# address space randomised, something else is now and then there first, and
# the start fails with status 1 and no output (here about one start in 5000).
# setarch -R starts Wine, and all it starts, without that randomisation.
find_program(TEMPCHECK_WINE NAMES wine64 wine)
find_program(TEMPCHECK_SETARCH setarch)
if(TEMPCHECK_WINE AND TEMPCHECK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_SETARCH};${CMAKE_HOST_SYSTEM_PROCESSOR};-R;${TEMPCHECK_WINE}")
elseif(TEMPCHECK_WINE)
  message(WARNING "setarch was not found: one Wine start in some thousands may fail")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_WINE}")
endif()
