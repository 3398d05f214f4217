# The native build's whole test suite under valgrind memcheck: any memory
# error, or any block definitely lost, fails the test program. Left out:
# the scenario that fails the allocations of a process's first compilation,
# one child process each; there the engine's own set-up loses a callout
# name when its allocation fails, and memcheck in ~80 children is slow.
# And huge_subject_test, whose walks over 2 GiB subjects take minutes
# under memcheck.
packages() { echo valgrind; }
run() {
  cmake --preset memcheck >/dev/null
  cmake --build --preset memcheck -j "$JOBS"
  ctest --preset memcheck -j "$JOBS"
}
