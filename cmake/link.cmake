# How the program is linked: statically or not, position-independent or
# not, with packed relative relocations or not, and what the link leaves in
# it. Sets link_kind and relr, which the tests hold the program to, and
# tempcheck_links(), which hardening.cmake probes with too.

# The kinds of link, in the order that TEMPCHECK_STATIC tries the first
# three.
set(link_kinds static-pie static static-runtime dynamic)
set(TEMPCHECK_LINK "" CACHE STRING "The link that this build promises, which configure stops where it cannot have: static-pie (nothing needed of the system, placed at a random address), static (nothing needed, at a fixed address), static-runtime (a PIE with the C++ runtime linked in, which needs the system's C library) or dynamic (a PIE). Empty: as TEMPCHECK_STATIC allows")
string(JOIN ", " kinds ${link_kinds})
set(TEMPCHECK_RELR "" CACHE STRING "Packed relative relocations (DT_RELR), which shorten start-up: ON promises them, and configure stops where the linker or the C library lacks them; OFF leaves them out. Empty: where both have them")
set(TEMPCHECK_GLIBC "" CACHE STRING "The oldest glibc that this build, linked against the system's, promises to run with, such as 2.35; the release checks fail a program that needs a newer one")
set_property(CACHE TEMPCHECK_LINK PROPERTY STRINGS "" ${link_kinds})
set_property(CACHE TEMPCHECK_RELR PROPERTY STRINGS "" ON OFF)
if(TEMPCHECK_LINK AND NOT TEMPCHECK_LINK IN_LIST link_kinds)
  message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, not one of ${kinds}")
endif()

# tempcheck_links(KIND RESULT SOURCE [FLAG FLAG] [OPTION...]): whether
# SOURCE, compiled with the FLAG given, links as the program does with the
# link KIND and the further link OPTIONs, no option ignored and nothing
# found missing on the way. RESULT is set, and cached where it is true; a
# failure is tried again at the next configure, so that installing what was
# missing is enough, and RESULT_WHY then holds the lines of the compiler's
# and the linker's output that say why.
function(tempcheck_links kind result source)
  if(${result})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 3 probe "" FLAG "")
  set(options ${link_options_${kind}} ${probe_UNPARSED_ARGUMENTS})
  set(flags ${probe_FLAG})
  if(kind STREQUAL "static-pie" OR (release_build AND kind MATCHES "^(dynamic|static-runtime)$"))  # a PIE, as below
    list(APPEND flags -fPIE)
    if(NOT kind STREQUAL "static-pie")
      list(APPEND options -pie)
    endif()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/tempcheck-probes")
  file(WRITE "${dir}/${result}.cpp" "${source}\n")
  try_compile(linked "${dir}/${result}" SOURCES "${dir}/${result}.cpp" COMPILE_DEFINITIONS ${flags}
              LINK_OPTIONS ${options} OUTPUT_VARIABLE output)
  # GNU ld ignores an option it cannot apply with no more than a warning.
  if(output MATCHES "warning: [^\n]* (ignored|when all inputs do not)")
    set(linked FALSE)
  endif()
  if(linked)
    set(${result} ON CACHE INTERNAL "tempcheck_links(${kind}): ${flags} ${options}")
    message(STATUS "Linking ${result}: yes")
  else()
    string(REGEX MATCHALL "[^\n]*(error|warning|cannot find|undefined reference|No such file)[^\n]*" why "${output}")
    list(REMOVE_DUPLICATES why)
    string(JOIN "\n  " why ${why})
    set(${result}_WHY "${why}" PARENT_SCOPE)
    message(STATUS "Linking ${result}: no")
  endif()
  set(${result} ${linked} PARENT_SCOPE)
endfunction()
set(probe "#include <cstdio>\nint main() { return std::fputs(\"0\", stdout) < 0; }")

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
    string(MAKE_C_IDENTIFIER "TEMPCHECK_LINKS_${kind}" links)
    tempcheck_links(${kind} ${links} "${probe}")
    if(${links})
      set(link_kind ${kind})
      break()
    endif()
  endforeach()
  if(TEMPCHECK_LINK)
    if(NOT link_kind STREQUAL TEMPCHECK_LINK)
      message(FATAL_ERROR "TEMPCHECK_LINK is ${TEMPCHECK_LINK}, which does not link here. It needs "
                          "${needs_${TEMPCHECK_LINK}}; the compiler and linker said:\n  ${${links}_WHY}")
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
# option (GNU ld 2.38 for x86-64) rather than ignore it with a warning, and
# the C library must read the table (glibc 2.36, which a program linked
# against the system's then needs). The .deb keeps to Debian's flags, and a
# static program that is not position-independent has nothing to relocate.
set(relr OFF)
if(TEMPCHECK_HARDEN AND NOT deb AND elf AND NOT link_kind STREQUAL "static" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND (TEMPCHECK_RELR OR TEMPCHECK_RELR STREQUAL ""))
  tempcheck_links(${link_kind} TEMPCHECK_LINKS_RELR_${link_kind} "${probe}
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 36)
#error no C library known to read DT_RELR
#endif" -Wl,-z,pack-relative-relocs)
  if(TEMPCHECK_LINKS_RELR_${link_kind})
    set(relr ON)
    target_link_options(tempcheck PRIVATE -Wl,-z,pack-relative-relocs)
    message(STATUS "Packing relative relocations (DT_RELR)")
  endif()
endif()
if(TEMPCHECK_RELR AND NOT relr)
  message(FATAL_ERROR "TEMPCHECK_RELR promises packed relative relocations, which need a position-independent "
                      "TEMPCHECK_HARDEN build, GNU ld 2.38 or later (for arm64 and riscv64, later still) "
                      "and glibc 2.36 or later. The compiler and linker said:\n  ${TEMPCHECK_LINKS_RELR_${link_kind}_WHY}")
endif()

# A package that needs the system's C library promises the oldest glibc it
# runs with, which the release checks hold it to; DT_RELR needs 2.36.
if(TEMPCHECK_GLIBC AND NOT TEMPCHECK_GLIBC MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "TEMPCHECK_GLIBC is ${TEMPCHECK_GLIBC}, not a glibc release such as 2.36")
endif()
if(link_kind MATCHES "^(dynamic|static-runtime)$" AND elf)
  if(TEMPCHECK_PACKAGE STREQUAL "TGZ" AND NOT TEMPCHECK_GLIBC)
    message(FATAL_ERROR "The tarball links ${link_kind}, against the system's C library, and promises no oldest "
                        "glibc: set TEMPCHECK_GLIBC (docs/releasing.md#a-new-target says how to find it)")
  elseif(relr AND TEMPCHECK_GLIBC AND TEMPCHECK_GLIBC VERSION_LESS 2.36)
    message(FATAL_ERROR "Packed relative relocations need glibc 2.36 to run, and TEMPCHECK_GLIBC promises "
                        "${TEMPCHECK_GLIBC}: set TEMPCHECK_RELR to OFF, or promise 2.36")
  endif()
endif()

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
