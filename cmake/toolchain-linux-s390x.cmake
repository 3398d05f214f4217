# Cross build for big-endian IBM Z Linux: clang --target=s390x-linux-gnu
# with binutils' s390x-linux-gnu-ld (lld has no s390x support), against
# Debian's s390x cross sysroot; programs run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(_triple s390x-linux-gnu)
set(_qemu qemu-s390x)
set(_linker_flags)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross-linux.cmake)
