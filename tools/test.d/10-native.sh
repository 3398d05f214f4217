# The native x86-64 build and its whole test suite, the ABI check against
# 3.0.0 (abidiff from abigail-tools) and the FFI hosts (LuaJIT and Python's
# cffi) included. valgrind: its client request header for the scan, and the
# test that runs a C host under it.
packages() { echo abigail-tools valgrind luajit python3 python3-cffi; }

run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"
  ctest --preset default -j "$JOBS"
}
