# The library, the engine (built from Debian's source, as in the fuzz
# stage) and the whole test suite under ThreadSanitizer (clang): a data
# race fails the test program. The thread tests are threads_test and the
# fresh_process scenarios first-compilations-in-threads (eight threads
# making the first compilations of 100 fresh processes) and
# compiling-after-onig-end. Left out: the Python example, whose
# interpreter is not built with ThreadSanitizer and cannot load a library
# that is.
packages() { echo clang libclang-rt-14-dev dpkg-dev; }

run() {
  local source
  # The fuzz stage knows where Debian's source of the engine comes from.
  source=$(source tools/test.d/50-fuzz.sh && fuzz_engine_source)
  [ -n "$source" ] || { echo "no source of the engine to instrument" >&2; return 1; }
  cmake --preset tsan -DPATLINK_FUZZ_ENGINE_SOURCE="$source" >/dev/null
  cmake --build --preset tsan -j "$JOBS"
  ctest --preset tsan -j "$JOBS"
}
