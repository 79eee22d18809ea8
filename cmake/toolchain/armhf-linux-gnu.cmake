# Linux on 32-bit Arm, ARMv7 with hardware floating point (Debian's armhf).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(linux_triplet arm-linux-gnueabihf)
set(linux_qemu qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/linux.cmake")
