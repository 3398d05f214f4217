# The big-endian IBM Z Linux build and the whole test suite under
# qemu-s390x: the one target where the scan's word-at-a-time path runs
# big-endian. clang cross-compiles against Debian's s390x sysroot packages
# and links with binutils' s390x ld (not g++-s390x-linux-gnu, whose GCC
# cannot be installed beside gcc-multilib). The engine is compiled with it.
packages() {
  echo clang qemu-user binutils-s390x-linux-gnu libc6-dev-s390x-cross \
    libstdc++-12-dev-s390x-cross libgcc-12-dev-s390x-cross file
}

run() {
  cmake --preset linux-s390x >/dev/null
  cmake --build --preset linux-s390x -j "$JOBS"
  file -L build/linux-s390x/libpatlink.so.3
  ctest --preset linux-s390x -j "$JOBS"
}
