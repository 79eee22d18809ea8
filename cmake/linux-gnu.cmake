# What the Linux toolchain files share. The including file sets
# CMAKE_SYSTEM_PROCESSOR as the kernel names the processor (uname -m), and
# each of these where it differs from the default:
#
#   linux_triplet  Debian's GNU triplet for it, which names its compiler,
#                  TRIPLET-g++ (default: PROCESSOR-linux-gnu)
#   linux_qemu     qemu-user's emulator for it (default: qemu-PROCESSOR)
#   linux_name     what its tarball is named for, where uname -m does not
#                  tell its byte order or its ABI (default: PROCESSOR)
#
# The tests run the program through the emulator where this machine is
# another. Everything else they need to know of the processor (word size,
# byte order, machine, loader) they read from what the compiler makes.
#
# Run as `cmake -P cmake/FILE.cmake`, the including file prints what it
# needs from Debian, a line for each command: the command, then the package
# that brings it.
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

set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The native compiler answers to its triplet's name too; a cross compiler is
# g++-TRIPLET, with - for _.
set(host_processor "${CMAKE_HOST_SYSTEM_PROCESSOR}")
if(NOT host_processor)  # not set in script mode
  cmake_host_system_information(RESULT host_processor QUERY OS_PLATFORM)
endif()
if(host_processor STREQUAL CMAKE_SYSTEM_PROCESSOR)
  set(tempcheck_needs "${CMAKE_CXX_COMPILER} g++")
else()
  string(REPLACE "_" "-" compiler_package "g++-${linux_triplet}")
  set(tempcheck_needs "${CMAKE_CXX_COMPILER} ${compiler_package}" "${linux_qemu} qemu-user")
  # -L: where a program that is not fully static finds its loader and libraries.
  find_program(TEMPCHECK_QEMU_${linux_name} ${linux_qemu})
  if(TEMPCHECK_QEMU_${linux_name})
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_QEMU_${linux_name}};-L;/usr/${linux_triplet}")
  else()
    set(tempcheck_emulator_missing "${linux_qemu} (Debian: qemu-user)")
  endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE ";" "\n" needs "${tempcheck_needs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${needs}")
endif()
