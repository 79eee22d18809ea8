# The compiler's and the linker's hardening. The .deb takes Debian's flags
# (debian.cmake); the other releases take the project's, each compiler
# flag where the compiler has it, or exactly those that TEMPCHECK_HARDENING
# promises. MinGW-w64 has no stack protector of its own: its libssp seeds
# the canary through ADVAPI32's CryptGenRandom, a DLL more to import, so
# Windows builds with GCC keep to the linker's address-space flags.
# hardening_flags, and hardening_by_config after them, are the hardening
# flags that the compiler is given, and marked those of them whose marking
# the program carries, for the tests.
set(TEMPCHECK_HARDENING "" CACHE STRING "The compiler's hardening flags that this build promises; configure stops where one is missing. Empty: those of TEMPCHECK_HARDEN that the compiler has")
set(hardening_by_config "")
if(deb)
  # debian.cmake has set hardening_flags.
elseif(TEMPCHECK_HARDEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
  include(CheckCXXCompilerFlag)
  set(hardening_flags "")
  if(TEMPCHECK_HARDENING)
    set(candidates ${TEMPCHECK_HARDENING})
  else()
    set(candidates -fstack-protector-strong -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
      list(APPEND candidates -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      list(APPEND candidates -mbranch-protection=standard)
    else()
      message(STATUS "No control-flow protection is known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    # The C library's checks need the optimiser, and get in the sanitizers' way.
    set(fortify "$<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:$<BOOL:${TEMPCHECK_SANITIZE}>>>")
    target_compile_options(tempcheck PRIVATE "$<${fortify}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
    set(hardening_by_config "$<${fortify}: -D_FORTIFY_SOURCE=3>")
  endif()
  foreach(flag IN LISTS candidates)
    string(MAKE_C_IDENTIFIER "TEMPCHECK_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND hardening_flags ${flag})
    elseif(TEMPCHECK_HARDENING)
      message(FATAL_ERROR "TEMPCHECK_HARDENING promises ${flag}, which ${CMAKE_CXX_COMPILER} does not take")
    endif()
  endforeach()
  string(JOIN " " shown ${hardening_flags})
  if(hardening_by_config)
    string(APPEND shown ", and -D_FORTIFY_SOURCE=3 where optimised without sanitizers")
  endif()
  message(STATUS "Hardening flags: ${shown}")
  # Whatever the compiler defines by default gives way to the level asked for.
  list(TRANSFORM hardening_flags REPLACE "^-D_FORTIFY_SOURCE=" "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=" OUTPUT_VARIABLE flags)
  target_compile_options(tempcheck PRIVATE ${flags})
  # Relocated data read-only once relocated, bound at start-up, and nothing
  # executable but code: GNU ld keeps code on pages of its own by default on
  # x86 alone.
  if(elf)
    target_link_options(tempcheck PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)
  endif()
elseif(TEMPCHECK_HARDENING)
  message(FATAL_ERROR "TEMPCHECK_HARDENING promises flags, which only the .deb and TEMPCHECK_HARDEN builds "
                      "with GCC or Clang outside Windows take")
else()
  set(hardening_flags "")
endif()
if(TEMPCHECK_HARDEN)
  target_compile_options(tempcheck PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/guard:cf>)
  target_link_options(tempcheck PRIVATE
    $<$<CXX_COMPILER_ID:MSVC>:/guard:cf /DYNAMICBASE /NXCOMPAT /HIGHENTROPYVA>
    $<$<AND:${gnu_like},$<PLATFORM_ID:Windows>>:-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat>)
endif()

# Control-flow protection works in two parts: the compiler puts landing
# pads at the branch targets of the program's own code, and each object
# file says so in a GNU property note. The linker keeps the property only
# where every object linked in has it, the C library's among them, and a
# kernel turns on indirect-branch tracking or shadow stacks (x86-64) or
# branch target identification (arm64) only for a program that carries it.
# Where the link can mark the program, it must, and the tests check that it
# is marked; where it cannot, the flag gives the landing pads alone and
# configure says so. Pointer authentication (arm64) works without the
# marking. For each flag: the processor; the option with which the linker
# reports an object that lacks the property; and whether the program's own
# link keeps that option, so that it fails rather than lose the marking
# (force-bti would instead mark code that has no landing pads).
set(marking_-fcf-protection x86_64 -Wl,-z,cet-report=error keep)
set(marking_-mbranch-protection=standard aarch64 -Wl,-z,force-bti probe-only)
set(marked "")
foreach(flag IN LISTS hardening_flags)
  if(NOT DEFINED marking_${flag} OR NOT elf)
    continue()
  endif()
  list(GET marking_${flag} 0 processor)
  list(GET marking_${flag} 1 report)
  list(GET marking_${flag} 2 kept)
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "TEMPCHECK_MARKS${flag}_${link_kind}" links)
  tempcheck_links(${link_kind} ${links} "${probe}" FLAG ${flag} ${report})
  # Debian 13's arm64 C library is marked for BTI, so its build takes this
  # branch; Debian 12's is not, nor is either's x86-64 one for CET.
  if(${links})
    list(APPEND marked ${flag})
    if(kept STREQUAL "keep")
      target_link_options(tempcheck PRIVATE ${report})
    endif()
    message(STATUS "${flag}: the program is marked for it, so a kernel can enforce it")
  else()
    message(STATUS "${flag}: landing pads only; some object this link takes in lacks the marking "
                   "(${report} says which), so no kernel enforces it for the program")
  endif()
endforeach()
