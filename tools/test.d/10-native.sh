# The native x86-64 build and its whole test suite.
run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"
  ctest --preset default -j "$JOBS"
}
