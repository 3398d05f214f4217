# The 64-bit Windows DLL (MinGW-w64 x86-64, with the engine built from
# Debian's source package) and the whole test suite under 64-bit Wine, in a
# win64 prefix of its own.
packages() {
  echo g++-mingw-w64-x86-64 wine wine64 dpkg-dev xz-utils file
}

run() {
  # The configure step fetches the source into build/windows-x64 once; the
  # 32-bit Windows stage knows how to give apt the source index for it.
  ls -d build/windows-x64/engine-source/libonig-*/ >/dev/null 2>&1 ||
    (source tools/test.d/30-windows-x86.sh && ensure_engine_source_index)
  cmake --preset windows-x64 >/dev/null
  cmake --build --preset windows-x64 -j "$JOBS"
  file build/windows-x64/patlink.dll
  ctest --preset windows-x64 -j "$JOBS"
}
