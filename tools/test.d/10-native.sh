# The native x86-64 build and its whole test suite. valgrind: its client
# request header for the scan, and the test that runs a C host under it.
packages() { echo valgrind; }

run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"
  ctest --preset default -j "$JOBS"
}
