# The library, the engine compiled into it and the whole test suite under
# ThreadSanitizer (clang, preset tsan): a data race fails the test program.
# The thread tests are threads_test and the fresh_process scenarios
# first-compilations-in-threads (eight threads making the first
# compilations of 100 fresh processes) and compiling-after-onig-end. Left
# out: the Python and Ruby examples, whose interpreters are not built with
# ThreadSanitizer and cannot load a library that is.
packages() { echo clang libclang-rt-14-dev; }

run() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$JOBS"
  ctest --preset tsan -j "$JOBS"
}
