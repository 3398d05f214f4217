# The library and the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; LeakSanitizer fails any test program that
# leaves memory unreachable at exit.
packages() { echo libasan8 libubsan1; }
run() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$JOBS"
  ctest --preset asan -j "$JOBS"
}
