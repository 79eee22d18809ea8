# Linux on x86-64. Debian: g++ on x86-64 itself, else g++-x86-64-linux-gnu
# and qemu-user to test.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake")
