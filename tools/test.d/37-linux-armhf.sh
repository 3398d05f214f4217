# The 32-bit Arm Linux build (armhf: ARMv7-A, VFPv3-D16, hard-float) and
# the whole test suite under qemu-arm. clang cross-compiles against
# Debian's armhf sysroot packages rather than with g++-arm-linux-gnueabihf,
# whose GCC cannot be installed beside gcc-multilib (the 32-bit x86
# stage's). The engine is compiled with it.
packages() {
  echo clang lld qemu-user binutils-arm-linux-gnueabihf libc6-dev-armhf-cross \
    libstdc++-12-dev-armhf-cross libgcc-12-dev-armhf-cross file
}

run() {
  cmake --preset linux-armhf >/dev/null
  cmake --build --preset linux-armhf -j "$JOBS"
  file -L build/linux-armhf/libpatlink.so.3
  ctest --preset linux-armhf -j "$JOBS"
}
