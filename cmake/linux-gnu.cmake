# What the Linux toolchain files share: a build for CMAKE_SYSTEM_PROCESSOR,
# which the including file sets, with Debian's GNU compiler for it
# (PROCESSOR-linux-gnu-g++), run by the tests through qemu-user's
# qemu-PROCESSOR where this machine is another.
set(CMAKE_SYSTEM_NAME Linux)
set(linux_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where a program that is not fully static finds its loader and libraries.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL CMAKE_SYSTEM_PROCESSOR)
  find_program(TEMPCHECK_QEMU_${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR})
  if(TEMPCHECK_QEMU_${CMAKE_SYSTEM_PROCESSOR})
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_QEMU_${CMAKE_SYSTEM_PROCESSOR}};-L;/usr/${linux_triplet}")
  endif()
endif()
