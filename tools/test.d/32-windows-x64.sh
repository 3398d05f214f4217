# The 64-bit Windows DLL (MinGW-w64 x86-64, the engine compiled with it)
# and the whole test suite under 64-bit Wine, in a win64 prefix of its own,
# the zip (patlink-<version>-windows-x64.zip) included: package.zip unpacks
# it.
packages() {
  echo g++-mingw-w64-x86-64 wine wine64 file unzip
}

run() {
  cmake --preset windows-x64 >/dev/null
  cmake --build --preset windows-x64 -j "$JOBS"
  file build/windows-x64/patlink.dll
  with_wineserver build/windows-x64/patlink.dll ctest --preset windows-x64 -j "$JOBS"
}
