# The native x86-64 build and its whole test suite (with the FFI hosts:
# LuaJIT and Python's cffi).
packages() { echo luajit python3 python3-cffi; }
run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"
  ctest --preset default -j "$JOBS"
}
