# Cross build for the device's 32-bit ARM (armhf) with Debian's cross compiler and multiarch
# :armhf -dev packages; test programs run under qemu user emulation.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(HU_TARGET_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${HU_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HU_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HU_TARGET_TRIPLET})

# Compiling and linking take target files from two places: the cross compiler's libc and
# libstdc++ under /usr/arm-linux-gnueabihf, and multiarch packages under
# /usr/{lib,include}/arm-linux-gnueabihf (reached through the root "/" with
# CMAKE_LIBRARY_ARCHITECTURE). Host programs such as python3 are searched on the host only.
set(CMAKE_FIND_ROOT_PATH /usr/${HU_TARGET_TRIPLET} /)
list(APPEND CMAKE_LIBRARY_PATH /usr/lib/${HU_TARGET_TRIPLET} /lib/${HU_TARGET_TRIPLET})
list(APPEND CMAKE_INCLUDE_PATH /usr/include/${HU_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the armhf .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HU_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# ctest (and gtest_discover_tests) run target programs through the emulator. The guest takes
# its loader, libc and libstdc++ from Debian's multiarch libc6:armhf and libstdc++6:armhf, so
# every armhf library has the same glibc beneath it. (The cross compiler's own copies under
# /usr/arm-linux-gnueabihf, with qemu's -L, would mix two glibc builds once any :armhf package
# brings libc6:armhf, and programs crash in fork.)
find_program(HU_QEMU_ARM qemu-arm-static PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(NOT EXISTS /lib/ld-linux-armhf.so.3)
  message(FATAL_ERROR "The armhf runtime (libc6:armhf) is missing: run scripts/install-deps")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${HU_QEMU_ARM})
