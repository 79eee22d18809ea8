# What the Linux toolchain files share. The including file sets
# CMAKE_SYSTEM_PROCESSOR as the kernel names the processor (uname -m), and
# each of these where it differs from the default:
#
#   linux_triplet  Debian's GNU triplet for it, which names its compiler,
#                  TRIPLET-g++ (default: PROCESSOR-linux-gnu)
#   linux_qemu     qemu-user's emulator for it (default: qemu-PROCESSOR),
#                  or empty where qemu-user has none
#   linux_name     what its tarball is named for (default: PROCESSOR)
#
# The target is this machine's own where this machine's C++ compiler makes
# programs for the triplet (c++ -dumpmachine): x86_64-linux-gnux32 is not
# x86_64-linux-gnu. Otherwise the tests run the program through the
# emulator. Run as `cmake -P cmake/toolchain/FILE.cmake`, the including
# file prints what it needs from Debian, a line for each command: the
# command, then the package that brings it. At configure, a missing
# compiler is named with its package before CMake looks for it, so that
# installing it and configuring again is enough.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT DEFINED linux_triplet)
  set(linux_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
if(NOT DEFINED linux_qemu)
  set(linux_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
if(NOT DEFINED linux_name)
  set(linux_name ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(tempcheck_system_name Linux-${linux_name})
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)

find_program(host_compiler NAMES c++ g++ NO_CACHE)
if(host_compiler)
  execute_process(COMMAND "${host_compiler}" -dumpmachine OUTPUT_VARIABLE host_triplet
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# The native compiler answers to its triplet's name too; a cross compiler is
# g++-TRIPLET, with - for _.
if(host_triplet STREQUAL linux_triplet)
  set(compiler_package g++)
  set(tempcheck_runs_here ON)
else()
  string(REPLACE "_" "-" compiler_package "g++-${linux_triplet}")
endif()
set(tempcheck_needs "${CMAKE_CXX_COMPILER} ${compiler_package}")
if(NOT tempcheck_runs_here AND linux_qemu)
  list(APPEND tempcheck_needs "${linux_qemu} qemu-user")
  # -L: where a program that is not fully static finds its loader and libraries.
  find_program(qemu ${linux_qemu} NO_CACHE)
  if(qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${qemu};-L;/usr/${linux_triplet}")
  else()
    set(tempcheck_emulator_missing "${linux_qemu}, its emulator, is not installed (Debian: qemu-user)")
  endif()
elseif(NOT tempcheck_runs_here)
  set(tempcheck_cannot_run "this machine (${host_triplet}) cannot run ${linux_triplet} programs, \
and qemu-user has no emulator for them")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE ";" "\n" needs "${tempcheck_needs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${needs}")
  return()
endif()
find_program(compiler ${CMAKE_CXX_COMPILER} NO_CACHE)
if(NOT compiler)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER}, the compiler for ${linux_triplet}, was not found: install it "
                      "(Debian: ${compiler_package}) and configure again")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
