# clang++ with LLVM's C++ library, libc++ (Debian: clang, libc++-dev and
# libc++abi-dev), the library that macOS and some BSDs ship.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
