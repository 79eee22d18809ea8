# 64-bit Windows with MinGW-w64, tested under Wine. TEMPCHECK_MINGW names
# the compiler's target: x86_64-w64-mingw32, on msvcrt.dll, or
# x86_64-w64-mingw32ucrt, on the Universal C Runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TEMPCHECK_MINGW x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target: x86_64-w64-mingw32 or x86_64-w64-mingw32ucrt")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEMPCHECK_MINGW)
set(compiler_package g++-mingw-w64-x86-64)
if(TEMPCHECK_MINGW MATCHES "ucrt")
  set(compiler_package g++-mingw-w64-ucrt64)
endif()
set(CMAKE_CXX_COMPILER ${TEMPCHECK_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TEMPCHECK_MINGW}-windres)
# Debian 12 keeps the 64-bit half of Wine in a package of its own.
set(tempcheck_needs "${CMAKE_CXX_COMPILER} ${compiler_package}" "wine wine" "/usr/lib/wine/wine64 wine64"
                    "setarch util-linux")
set(FIND_ROOT /usr/${TEMPCHECK_MINGW})
include("${CMAKE_CURRENT_LIST_DIR}/cross.cmake")
# Wine maps a page at a fixed address, which a randomised address space now
# and then fills first (here about one start in 5000): setarch -R keeps Wine,
# and all it starts, from randomising it.
find_program(TEMPCHECK_WINE NAMES wine64 wine)
find_program(TEMPCHECK_SETARCH setarch)
if(TEMPCHECK_WINE AND TEMPCHECK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_SETARCH};${CMAKE_HOST_SYSTEM_PROCESSOR};-R;${TEMPCHECK_WINE}")
endif()
