# The 32-bit x86 Linux build (-m32 with Debian's multilib, linked against
# Debian's i386 libonig.so.5) and the whole test suite, run natively, the
# ABI check against 3.0.0 included.
packages() {
  echo g++-multilib libonig5:i386 file abigail-tools
}

run() {
  cmake --preset linux-x86 >/dev/null
  cmake --build --preset linux-x86 -j "$JOBS"
  file -L build/linux-x86/libpatlink.so.3
  grep -q ': abi$' <<<"$(ctest --preset linux-x86 -N -R '^abi$')" || { echo "test abi is not registered" >&2; return 1; }
  ctest --preset linux-x86 -j "$JOBS"
}
