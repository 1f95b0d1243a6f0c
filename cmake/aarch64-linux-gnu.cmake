# The arm64 Linux build, with Debian's cross compiler (crossbuild-essential-arm64). Its programs
# run here under qemu-user, over the arm64 C and C++ libraries of the machine's own multiarch
# folders (libc6:arm64, libstdc++6:arm64): the cross toolchain's copies are for linking only, as
# its dynamic loader and a C library of another build must never be mixed in one process.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
# The tests' programs are listed and run through qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
