# Cross build for the set: 32-bit ARM Linux, hard-float (Debian's g++-arm-linux-gnueabihf).
# Programs built here run on the build machine under qemu-arm (Debian's qemu-user),
# which is how ctest runs the suites of this build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TAVO_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${TAVO_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_TARGET_TRIPLE}-g++)
# Everything is built by this one compiler, so GCC 7.1's note about a changed
# parameter-passing ABI for some standard types concerns nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# The target's libraries and headers only; build-machine programs stay usable.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVO_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${TAVO_TARGET_TRIPLE})
