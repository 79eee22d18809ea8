# Cross build for Linux on 64-bit Arm with Debian's cross compiler
# (g++-aarch64-linux-gnu). Where qemu-aarch64 is installed (qemu-user), the
# tests run the program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where a program that is not fully static finds its loader and libraries.
find_program(TEMPCHECK_QEMU qemu-aarch64)
if(TEMPCHECK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TEMPCHECK_QEMU};-L;/usr/aarch64-linux-gnu")
endif()
