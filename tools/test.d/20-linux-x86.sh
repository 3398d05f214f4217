# The 32-bit x86 Linux build (-m32 with Debian's multilib, linked against
# Debian's i386 libonig.so.5) and the whole test suite, run natively.
# valgrind runs i386 programs with the i386 C library's symbols.
packages() {
  echo g++-multilib libonig5:i386 file valgrind libc6-dbg:i386
}

run() {
  cmake --preset linux-x86 >/dev/null
  cmake --build --preset linux-x86 -j "$JOBS"
  file -L build/linux-x86/libpatlink.so.3
  ctest --preset linux-x86 -j "$JOBS"
}
