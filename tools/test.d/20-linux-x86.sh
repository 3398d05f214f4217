# The 32-bit x86 Linux build (-m32 with Debian's multilib, the engine
# compiled with it) and the whole test suite, run natively, the ABI check
# against 3.0.0 included. valgrind runs i386 programs with the i386 C
# library's symbols.
packages() {
  echo g++-multilib file abigail-tools valgrind libc6-dbg:i386
}

run() {
  cmake --preset linux-x86 >/dev/null
  cmake --build --preset linux-x86 -j "$JOBS"
  file -L build/linux-x86/libpatlink.so.3
  ctest --preset linux-x86 -j "$JOBS"
}
