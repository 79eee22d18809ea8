# How the program is linked and hardened, which a preset that ships promises
# and tests/program.py checks in what ships.
set(TEMPCHECK_LINK dynamic CACHE STRING "static-pie (needing nothing, at a random address), static (at a fixed address), static-runtime (a PIE with the C++ runtime linked in) or dynamic")
set_property(CACHE TEMPCHECK_LINK PROPERTY STRINGS static-pie static static-runtime dynamic)
set(TEMPCHECK_HARDENING "" CACHE STRING "The compiler's hardening flags, which the test hardening finds on the compile line and in the code (default: -fstack-protector-strong, -fstack-clash-protection and -D_FORTIFY_SOURCE=3 with GCC or Clang outside Windows)")
option(TEMPCHECK_RELR "Pack relative relocations (DT_RELR, GNU ld 2.38 and glibc 2.36), for a shorter start-up" OFF)
set(TEMPCHECK_GLIBC "" CACHE STRING "The oldest glibc that a program linked against it runs with, such as 2.35")
if(NOT TEMPCHECK_GLIBC MATCHES "^([0-9]+\\.[0-9]+)?$")
  message(FATAL_ERROR "TEMPCHECK_GLIBC is \"${TEMPCHECK_GLIBC}\", not a glibc release such as 2.35")
endif()

# Each static link's options, and what it needs, which a failed link names.
set(link_static-pie -fPIE -static-pie)
set(link_static -static)
set(link_static-runtime -static-libstdc++ -static-libgcc)
set(needs "a static C library (Debian: libc6-dev, or libc6-dev-ARCH-cross; Fedora: glibc-static), for static-pie \
with glibc's rcrt1.o; for static-runtime, a static C++ runtime (Debian: libstdc++-12-dev; Fedora: libstdc++-static)")
if(MSVC AND TEMPCHECK_LINK STREQUAL "static")
  set_target_properties(tempcheck PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
elseif(DEFINED link_${TEMPCHECK_LINK})
  try_compile(linked SOURCE_FROM_CONTENT probe.cpp "#include <cstdio>\nint main() { return std::puts(\"\"); }\n"
              COMPILE_DEFINITIONS -fPIE LINK_OPTIONS ${link_${TEMPCHECK_LINK}} OUTPUT_VARIABLE output)
  if(NOT linked)
    string(REGEX MATCHALL "[^\n]*(error|cannot find)[^\n]*" why "${output}")
    string(JOIN "\n  " why ${why})
    message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, which does not link here. A static link needs "
                        "${needs}. The linker said:\n  ${why}")
  endif()
  target_compile_options(tempcheck PRIVATE $<$<STREQUAL:${TEMPCHECK_LINK},static-pie>:-fPIE>)
  target_link_options(tempcheck PRIVATE ${link_${TEMPCHECK_LINK}})
elseif(NOT TEMPCHECK_LINK STREQUAL "dynamic")
  message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}: static-pie, static, static-runtime or dynamic")
endif()
if(TEMPCHECK_HARDEN AND TEMPCHECK_LINK MATCHES "^(dynamic|static-runtime)$")
  set_target_properties(tempcheck PROPERTIES POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
if(TEMPCHECK_RELR)
  target_link_options(tempcheck PRIVATE -Wl,-z,pack-relative-relocs)
endif()

# The compiler's hardening, which for the .deb dpkg-buildflags gives; the
# _FORTIFY_SOURCE level given replaces any that the compiler defines.
set(hardening_flags ${TEMPCHECK_HARDENING})
if(NOT hardening_flags AND TEMPCHECK_HARDEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
  set(hardening_flags -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=3)
endif()
if(NOT deb)
  list(TRANSFORM hardening_flags REPLACE "^-D_FORTIFY_SOURCE=" "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=" OUTPUT_VARIABLE flags)
  target_compile_options(tempcheck PRIVATE ${flags})
endif()
# The linker's: RELRO, BIND_NOW, code on pages of its own (GNU ld's default
# on x86 alone); on Windows, a random address, no executable data. No unused
# sections, and no link time or compiler's name: the same bytes each time.
if(TEMPCHECK_HARDEN)
  target_compile_options(tempcheck PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/guard:cf>)
  target_link_options(tempcheck PRIVATE
    $<$<CXX_COMPILER_ID:MSVC>:/guard:cf /DYNAMICBASE /NXCOMPAT /HIGHENTROPYVA>
    $<$<AND:${gnu_like},$<PLATFORM_ID:Windows>>:-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
                                                -Wl,--no-insert-timestamp>
    $<$<AND:${gnu_like},$<NOT:$<PLATFORM_ID:Darwin>>>:-Wl,--gc-sections>)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT deb)
    target_link_options(tempcheck PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)
  endif()
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_OBJCOPY)
    add_custom_command(TARGET tempcheck POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:tempcheck>" VERBATIM)
  endif()
endif()
