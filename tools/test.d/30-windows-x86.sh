# The 32-bit Windows DLL (MinGW-w64 i686, the engine compiled with it) and
# the whole test suite under Wine, the zip
# (patlink-<version>-windows-x86.zip) included: package.zip unpacks it.
packages() {
  echo g++-mingw-w64-i686 wine wine32:i386 file unzip
}

run() {
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 -j "$JOBS"
  file build/windows-x86/patlink.dll
  with_wineserver build/windows-x86/patlink.dll ctest --preset windows-x86 -j "$JOBS"
}
