# How the program is linked: by which linker, statically or not,
# position-independent or not, with packed relative relocations or not, in
# what order, and what the link leaves in it. Sets link_kind and relr, which
# the tests hold the program to, and tempcheck_links(), which
# hardening.cmake probes with too.

# The kinds of link, in the order that TEMPCHECK_STATIC tries the first
# three.
set(link_kinds static-pie static static-runtime dynamic)
set(TEMPCHECK_LINK "" CACHE STRING "The link that this build promises, which configure stops where it cannot have: static-pie (nothing needed of the system, placed at a random address), static (nothing needed, at a fixed address), static-runtime (a PIE with the C++ runtime linked in, which needs the system's C library) or dynamic (a PIE). Empty: as TEMPCHECK_STATIC allows")
string(JOIN ", " kinds ${link_kinds})
set(TEMPCHECK_RELR "" CACHE STRING "Packed relative relocations (DT_RELR), which shorten start-up: ON promises them, and configure stops where the linker or the C library lacks them; OFF leaves them out. Empty: where both have them")
set(TEMPCHECK_GLIBC "" CACHE STRING "The oldest glibc that this build, linked against the system's, promises to run with, such as 2.35; the release checks fail a program that needs a newer one")
set(TEMPCHECK_STARTUP_ORDER "" CACHE FILEPATH "A start-up profile (packaging/startup-PROCESSOR.txt), by which lld lays out the code that start-up runs together, so that a start-up touches fewer pages; it needs a static link and lld, and the test startup-order an x86-64 machine. Empty: none")
set_property(CACHE TEMPCHECK_LINK PROPERTY STRINGS "" ${link_kinds})
set_property(CACHE TEMPCHECK_RELR PROPERTY STRINGS "" ON OFF)
if(TEMPCHECK_LINK AND NOT TEMPCHECK_LINK IN_LIST link_kinds)
  message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, not one of ${kinds}")
endif()

include(CheckCXXSourceCompiles)
# tempcheck_links(KIND RESULT SOURCE [FLAG FLAG] [OPTION...]): whether
# SOURCE, compiled with the FLAG given, links as the program does with the
# link KIND and the further link OPTIONs, no option ignored and nothing
# found missing on the way; the answer is cached in RESULT.
function(tempcheck_links kind result source)
  cmake_parse_arguments(PARSE_ARGV 3 probe "" FLAG "")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${linker} ${link_options_${kind}} ${probe_UNPARSED_ARGUMENTS})
  set(CMAKE_REQUIRED_FLAGS "${probe_FLAG}")
  if(kind STREQUAL "static-pie" OR (release_build AND kind MATCHES "^(dynamic|static-runtime)$"))  # a PIE, as below
    string(APPEND CMAKE_REQUIRED_FLAGS " -fPIE")
    if(NOT kind STREQUAL "static-pie")
      list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -pie)
    endif()
  endif()
  # GNU ld ignores an option it cannot apply, and lld one it does not
  # know, each with no more than a warning.
  check_cxx_source_compiles("${source}" ${result} FAIL_REGEX "warning: .* ignored" "warning: .* when all inputs do not"
                            "warning: unknown")
endfunction()
set(probe "#include <iostream>\nint main() { std::cout << 0; }")

# The linker: the compiler's, or lld where a start-up profile lays out the
# program. Each probe's result is kept for each linker.
set(linker "")
set(linker_name "")
if(TEMPCHECK_STARTUP_ORDER)
  if(NOT EXISTS "${TEMPCHECK_STARTUP_ORDER}")
    message(FATAL_ERROR "TEMPCHECK_STARTUP_ORDER names ${TEMPCHECK_STARTUP_ORDER}, which does not exist")
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
  check_cxx_source_compiles("${probe}" TEMPCHECK_LINKS_LLD)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT TEMPCHECK_LINKS_LLD)
    message(FATAL_ERROR "TEMPCHECK_STARTUP_ORDER needs lld (Debian: lld), which does not link here")
  endif()
  set(linker -fuse-ld=lld)
  set(linker_name _lld)
endif()

# TEMPCHECK_LINK, where set, is the one link tried; else TEMPCHECK_STATIC
# takes the first of the static ones that the installed libraries allow. A
# static C library is a package of its own on some systems, and static-pie
# needs one that can relocate itself. The sanitizer runtimes do not link
# statically, macOS has no static C library, and Debian wants its programs
# linked against its shared libraries, so that a security update of one
# reaches them all.
set(link_options_static-pie -static-pie)
set(link_options_static -static)
set(link_options_static-runtime -static-libstdc++ -static-libgcc)
set(static_c "a static C library (Debian: libc6-dev, or libc6-dev-ARCH-cross for a cross build; Fedora: glibc-static)")
set(static_cxx "a static C++ runtime (Debian: libstdc++-12-dev for GCC 12; Fedora: libstdc++-static)")
set(needs_static-pie "${static_c} that can relocate itself (glibc's rcrt1.o)")
set(needs_static "${static_c}")
set(needs_static-runtime "${static_cxx}")
# MSVC: the static runtime where asked for, unless the packager chooses.
if(TEMPCHECK_LINK STREQUAL "static" OR (TEMPCHECK_STATIC AND NOT TEMPCHECK_LINK))
  set(msvc_static ON)
endif()
if(NOT DEFINED CMAKE_MSVC_RUNTIME_LIBRARY)
  set_target_properties(tempcheck PROPERTIES
    MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>$<$<NOT:$<BOOL:${msvc_static}>>:DLL>")
endif()

set(link_kind dynamic)
if(MSVC)
  if(TEMPCHECK_LINK MATCHES "-")
    message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}; with MSVC it can be static or dynamic (the C runtime's DLL)")
  elseif(msvc_static)
    set(link_kind static)
  endif()
elseif(TEMPCHECK_SANITIZE OR deb OR APPLE)
  if(TEMPCHECK_LINK AND NOT TEMPCHECK_LINK STREQUAL "dynamic")
    message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, but a sanitizer build, the .deb and macOS link dynamically")
  elseif(TEMPCHECK_STATIC)
    message(STATUS "Linking dynamically: a sanitizer build, the .deb or macOS")
  endif()
elseif(TEMPCHECK_LINK STREQUAL "dynamic")
  message(STATUS "Linking dynamically, as TEMPCHECK_LINK says")
elseif(TEMPCHECK_LINK OR TEMPCHECK_STATIC)
  if(TEMPCHECK_LINK)
    set(tried ${TEMPCHECK_LINK})
  else()
    set(tried ${link_kinds})
    list(REMOVE_ITEM tried dynamic)
    if(NOT elf)
      list(REMOVE_ITEM tried static-pie)  # ELF's alone
    endif()
  endif()
  foreach(kind IN LISTS tried)
    string(MAKE_C_IDENTIFIER "TEMPCHECK_LINKS_${kind}${linker_name}" links)
    tempcheck_links(${kind} ${links} "${probe}")
    if(${links})
      set(link_kind ${kind})
      break()
    endif()
  endforeach()
  if(TEMPCHECK_LINK)
    if(NOT link_kind STREQUAL TEMPCHECK_LINK)
      message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, which does not link here: it needs ${needs_${TEMPCHECK_LINK}}")
    endif()
  elseif(link_kind STREQUAL "static-runtime")
    message(WARNING "There is no ${static_c} here: linking only the C++ runtime statically")
  elseif(link_kind STREQUAL "dynamic")
    message(WARNING "There is neither ${static_c} nor ${static_cxx} here: linking dynamically")
  elseif(link_kind STREQUAL "static" AND elf)
    message(WARNING "The C library cannot be linked static-pie here: the program is static but not position-independent")
  endif()
  message(STATUS "Linking ${link_kind}")
  if(link_kind STREQUAL "static-pie")
    target_compile_options(tempcheck PRIVATE -fPIE)
  endif()
  target_link_options(tempcheck PRIVATE ${link_options_${link_kind}})
endif()
if(release_build AND link_kind MATCHES "^(dynamic|static-runtime)$")
  set_target_properties(tempcheck PROPERTIES POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

# Packed relative relocations: a position-independent program relocates
# itself as it starts, and a table of bitmaps (DT_RELR) is much shorter to
# go through than one entry for each address. The linker must know the
# option (GNU ld 2.38 for x86-64, where lld 14 spells it its own way)
# rather than ignore it with a warning, and the C library must read the
# table (glibc 2.36). The .deb keeps to Debian's flags, and a static program
# that is not position-independent has nothing to relocate.
set(relr OFF)
if(TEMPCHECK_HARDEN AND NOT deb AND elf AND NOT link_kind STREQUAL "static" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND (TEMPCHECK_RELR OR TEMPCHECK_RELR STREQUAL ""))
  foreach(option -Wl,-z,pack-relative-relocs -Wl,--pack-dyn-relocs=relr)
    string(MAKE_C_IDENTIFIER "TEMPCHECK_LINKS_RELR_${link_kind}${linker_name}${option}" links)
    tempcheck_links(${link_kind} ${links} "${probe}
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 36)
#error no C library known to read DT_RELR
#endif" ${option})
    if(${links})
      set(relr ON)
      target_link_options(tempcheck PRIVATE ${option})
      message(STATUS "Packing relative relocations (DT_RELR): ${option}")
      break()
    endif()
  endforeach()
endif()
if(TEMPCHECK_RELR AND NOT relr)
  message(FATAL_ERROR "TEMPCHECK_RELR promises packed relative relocations, which need a position-independent "
                      "TEMPCHECK_HARDEN build, GNU ld 2.38 or later (for arm64 and riscv64, later still) or lld, "
                      "and glibc 2.36 or later")
endif()

# The start-up profile: lld puts the functions it names first, in its
# order, each with whatever shares its object file's section. A static
# program's start-up runs in the program alone, and tests/startup.py, which
# checks the profile and renews it, says how it is made.
if(TEMPCHECK_STARTUP_ORDER)
  if(NOT link_kind MATCHES "^static(-pie)?$")
    message(FATAL_ERROR "TEMPCHECK_STARTUP_ORDER lays out a static program, and this one links ${link_kind}")
  endif()
  tempcheck_links(${link_kind} TEMPCHECK_LINKS_ORDERED_${link_kind} "${probe}"
                  "-Wl,--symbol-ordering-file=${TEMPCHECK_STARTUP_ORDER}")
  if(NOT TEMPCHECK_LINKS_ORDERED_${link_kind})
    message(FATAL_ERROR "lld cannot link by the profile ${TEMPCHECK_STARTUP_ORDER}")
  endif()
  message(STATUS "Laying out start-up by ${TEMPCHECK_STARTUP_ORDER}, with lld")
  target_link_options(tempcheck PRIVATE "-Wl,--symbol-ordering-file=${TEMPCHECK_STARTUP_ORDER}")
  set_property(TARGET tempcheck APPEND PROPERTY LINK_DEPENDS "${TEMPCHECK_STARTUP_ORDER}")
endif()
target_link_options(tempcheck PRIVATE ${linker})

# What the link leaves in a release: dropping the unused parts of the
# static runtimes leaves less to map at start-up, which is most of what a
# run costs, and the same sources give the same bytes, with no build time
# in the PE header and no note of the compiler.
set(release_gnu "$<AND:$<BOOL:${release_build}>,${gnu_like}>")
target_link_options(tempcheck PRIVATE
  $<$<AND:${release_gnu},$<NOT:$<PLATFORM_ID:Darwin>>>:-Wl,--gc-sections>
  $<$<AND:${release_gnu},$<PLATFORM_ID:Windows>>:-Wl,--no-insert-timestamp>)
# GCC names itself in a .comment section of every object, which the linker
# keeps and strip leaves; it is of no use to anyone running the program.
if(release_build AND elf AND CMAKE_OBJCOPY)
  add_custom_command(TARGET tempcheck POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:tempcheck>"
    VERBATIM)
endif()
