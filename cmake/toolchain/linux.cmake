# What the Linux toolchain files share. Each sets CMAKE_SYSTEM_PROCESSOR as
# uname -m names it, and where they differ from the defaults linux_triplet,
# Debian's GNU triplet, and linux_qemu, qemu-user's emulator. A triplet that
# this machine's compiler does not build for runs under qemu.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT DEFINED linux_triplet)
  set(linux_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
if(NOT DEFINED linux_qemu)
  set(linux_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)
string(REPLACE "_" "-" compiler_package "g++-${linux_triplet}")
# The triplet decides, not the processor: x32's x86_64-linux-gnux32 is no
# x86_64-linux-gnu machine's own.
execute_process(COMMAND gcc -dumpmachine OUTPUT_VARIABLE host_triplet OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(host_triplet STREQUAL linux_triplet)
  set(compiler_package g++)
  set(tempcheck_runs_here ON)
endif()
set(tempcheck_needs "${CMAKE_CXX_COMPILER} ${compiler_package}")
if(NOT tempcheck_runs_here)
  list(APPEND tempcheck_needs "${linux_qemu} qemu-user")
  # qemu-user-static's, where it is there, starts without a loader's work.
  find_program(qemu NAMES ${linux_qemu}-static ${linux_qemu} NO_CACHE)
  if(qemu) # -L: where a program linked against the C library finds it
    set(CMAKE_CROSSCOMPILING_EMULATOR "${qemu};-L;/usr/${linux_triplet}")
  endif()
endif()
set(FIND_ROOT /usr/${linux_triplet})
include("${CMAKE_CURRENT_LIST_DIR}/cross.cmake")
