# Cross build for the board: 32-bit ARMv4T, soft float, EABI.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv4t -mfloat-abi=soft")
# -Wno-psabi: silence the notes about a GCC 7.1 ABI change in library
# templates; the whole program is built with one compiler.
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -mfloat-abi=soft -Wno-psabi")

set(LT_ARM_SYSROOT /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH ${LT_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest runs the unit tests through user-mode QEMU.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${LT_ARM_SYSROOT})
