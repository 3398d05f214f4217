# The 64-bit Arm Linux build and the whole test suite under qemu-aarch64.
# clang cross-compiles against Debian's arm64 sysroot packages rather than
# with g++-aarch64-linux-gnu, whose GCC cannot be installed beside
# gcc-multilib (the 32-bit x86 stage's). The engine is compiled with it.
packages() {
  echo clang lld qemu-user binutils-aarch64-linux-gnu libc6-dev-arm64-cross \
    libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross file
}

run() {
  cmake --preset linux-arm64 >/dev/null
  cmake --build --preset linux-arm64 -j "$JOBS"
  file -L build/linux-arm64/libpatlink.so.3
  ctest --preset linux-arm64 -j "$JOBS"
}
