# The native build's whole test suite under valgrind memcheck: any memory
# error, or any block definitely lost, fails the test program.
packages() { echo valgrind; }
run() {
  cmake --preset memcheck >/dev/null
  cmake --build --preset memcheck -j "$JOBS"
  ctest --preset memcheck -j "$JOBS"
}
