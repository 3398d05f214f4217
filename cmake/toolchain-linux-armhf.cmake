# Cross build for 32-bit Arm Linux, hard-float (Debian's armhf): clang
# --target=arm-linux-gnueabihf with lld, against Debian's armhf cross
# sysroot; programs run under qemu-arm. Code for Debian's armhf baseline,
# ARMv7-A with VFPv3-D16 in Thumb-2, as Debian's own GCC makes it: NEON is
# not part of that baseline, so the scan takes its word-at-a-time path.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(_triple arm-linux-gnueabihf)
set(_qemu qemu-arm)
set(_compile_flags -march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb)
set(_linker_flags -fuse-ld=lld)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross-linux.cmake)
