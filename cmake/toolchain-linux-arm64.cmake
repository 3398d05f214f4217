# Cross build for 64-bit Arm Linux: clang --target=aarch64-linux-gnu with
# lld, against Debian's arm64 cross sysroot; programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_triple aarch64-linux-gnu)
set(_qemu qemu-aarch64)
set(_linker_flags -fuse-ld=lld)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross-linux.cmake)
