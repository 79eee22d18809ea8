# Linux on 64-bit Arm. Debian: g++-aarch64-linux-gnu, and qemu-user to test.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake")
