# Linux on 64-bit RISC-V. Debian: g++-riscv64-linux-gnu, and qemu-user to test.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake")
