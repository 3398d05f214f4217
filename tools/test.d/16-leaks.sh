# The native build's whole test suite under valgrind memcheck: any memory
# error, or any block definitely lost, fails the test program (the
# scenario that fails each allocation of a process's first compilation
# checks every child process it forks). Left out: huge_subject_test, whose
# walks over 2 GiB subjects take minutes under memcheck.
packages() { echo valgrind; }
run() {
  cmake --preset memcheck >/dev/null
  cmake --build --preset memcheck -j "$JOBS"
  ctest --preset memcheck -j "$JOBS"
}
