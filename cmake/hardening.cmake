# How the program is linked and hardened. A preset that ships states its
# package's promises in the cache variables below, and the tests check
# each in the program that ships (tests/program.py).
set(TEMPCHECK_LINK "" CACHE STRING "How the program is linked: static-pie (needs nothing of the system, placed at a random address), static (needs nothing, at a fixed address), static-runtime (a PIE with the C++ runtime linked in, needing the system's C library) or dynamic (a PIE). Empty: with TEMPCHECK_STATIC, the first of the first three that links here")
set_property(CACHE TEMPCHECK_LINK PROPERTY STRINGS "" static-pie static static-runtime dynamic)
set(TEMPCHECK_HARDENING "" CACHE STRING "The compiler's hardening flags, each of which the test hardening finds on the compile line and, where it leaves a mark, in the code. Empty: with TEMPCHECK_HARDEN, -fstack-protector-strong, -fstack-clash-protection and -D_FORTIFY_SOURCE=3 for GCC and Clang outside Windows")
option(TEMPCHECK_RELR "Pack relative relocations (DT_RELR), which shortens a start-up: needs GNU ld 2.38 and glibc 2.36" OFF)
set(TEMPCHECK_GLIBC "" CACHE STRING "The oldest glibc that a program linked against the system's C library promises to run with, such as 2.35")
if(NOT TEMPCHECK_GLIBC MATCHES "^([0-9]+\\.[0-9]+)?$")
  message(FATAL_ERROR "TEMPCHECK_GLIBC is \"${TEMPCHECK_GLIBC}\", not a glibc release such as 2.35")
endif()

# Each kind of link: its options, and what it needs of the system, which a
# link that cannot have it names.
set(link_static-pie -static-pie)
set(link_static -static)
set(link_static-runtime -static-libstdc++ -static-libgcc)
set(static_c "a static C library (Debian: libc6-dev, or libc6-dev-ARCH-cross for a cross build; Fedora: glibc-static)")
set(needs_static-pie "${static_c} that can relocate itself (glibc's rcrt1.o)")
set(needs_static "${static_c}")
set(needs_static-runtime "a static C++ runtime (Debian: libstdc++-12-dev for GCC 12; Fedora: libstdc++-static)")
set(link_kind dynamic)
if(TEMPCHECK_LINK)
  set(tried ${TEMPCHECK_LINK})
elseif(TEMPCHECK_STATIC AND MSVC)
  set(tried static)
elseif(TEMPCHECK_STATIC AND NOT (TEMPCHECK_SANITIZE OR APPLE)) # no static sanitizers, no static C library
  set(tried static-pie static static-runtime)
endif()
foreach(kind IN LISTS tried)
  if(NOT (kind STREQUAL "dynamic" OR MSVC))
    try_compile(linked SOURCE_FROM_CONTENT probe.cpp "#include <cstdio>\nint main() { return std::puts(\"\"); }\n"
                COMPILE_DEFINITIONS -fPIE LINK_OPTIONS ${link_${kind}} OUTPUT_VARIABLE output)
  endif()
  if(linked OR kind STREQUAL "dynamic" OR MSVC)
    set(link_kind ${kind})
    break()
  endif()
endforeach()
if(TEMPCHECK_LINK AND NOT link_kind STREQUAL TEMPCHECK_LINK)
  string(REGEX MATCHALL "[^\n]*(error|cannot find)[^\n]*" why "${output}")
  string(JOIN "\n  " why ${why})
  message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, which does not link here: it needs "
                      "${needs_${TEMPCHECK_LINK}}. The linker said:\n  ${why}")
elseif(tried AND link_kind STREQUAL "dynamic")
  message(WARNING "Linking dynamically: there is neither ${static_c} nor ${needs_static-runtime} here")
endif()
if(MSVC AND link_kind STREQUAL "static" AND NOT DEFINED CMAKE_MSVC_RUNTIME_LIBRARY)
  set_target_properties(tempcheck PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
elseif(link_kind STREQUAL "static-pie")
  target_compile_options(tempcheck PRIVATE -fPIE)
  target_link_options(tempcheck PRIVATE -static-pie)
elseif(NOT MSVC)
  target_link_options(tempcheck PRIVATE ${link_${link_kind}})
endif()
if(TEMPCHECK_HARDEN AND link_kind MATCHES "^(dynamic|static-runtime)$")
  set_target_properties(tempcheck PROPERTIES POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
if(TEMPCHECK_RELR)
  target_link_options(tempcheck PRIVATE -Wl,-z,pack-relative-relocs)
endif()

# The compiler's hardening; the .deb's comes from dpkg-buildflags
# (debian.cmake), and TEMPCHECK_HARDENING is only checked there. Whatever
# level of _FORTIFY_SOURCE the compiler defines gives way to the one given.
set(hardening_flags ${TEMPCHECK_HARDENING})
if(NOT hardening_flags AND TEMPCHECK_HARDEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
  set(hardening_flags -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=3)
endif()
if(NOT deb)
  list(TRANSFORM hardening_flags REPLACE "^-D_FORTIFY_SOURCE=" "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=" OUTPUT_VARIABLE flags)
  target_compile_options(tempcheck PRIVATE ${flags})
endif()
# The linker's: relocated data read-only, everything bound at start-up,
# nothing executable but code, which GNU ld keeps on pages of its own by
# default on x86 alone; on Windows, a random address and no executable
# data. And no unused parts of the static runtimes, which would only be
# mapped at start-up, nor a build time in the PE header or GCC's name in a
# .comment section, so that the same sources give the same bytes.
if(TEMPCHECK_HARDEN)
  target_compile_options(tempcheck PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/guard:cf>)
  target_link_options(tempcheck PRIVATE
    $<$<CXX_COMPILER_ID:MSVC>:/guard:cf /DYNAMICBASE /NXCOMPAT /HIGHENTROPYVA>
    $<$<AND:${gnu_like},$<PLATFORM_ID:Windows>>:-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
                                                -Wl,--no-insert-timestamp>
    $<$<AND:${gnu_like},$<NOT:$<PLATFORM_ID:Darwin>>>:-Wl,--gc-sections>)
  if(elf AND NOT deb)
    target_link_options(tempcheck PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)
  endif()
  if(elf AND CMAKE_OBJCOPY)
    add_custom_command(TARGET tempcheck POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:tempcheck>" VERBATIM)
  endif()
endif()
