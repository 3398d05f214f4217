# The x86-64 musl build (Alpine's C library): clang against Debian's
# musl-dev, the library needing musl's libc.so alone. Its suite is the
# library file, its exports and the C hosts (the C example, the decoy host,
# threads on musl's default 128 KiB stack), linked against musl and run
# natively through musl's loader; Debian's C++ runtime, and so GoogleTest,
# is built for glibc only.
packages() {
  echo clang lld musl musl-dev file
}

run() {
  cmake --preset linux-musl-x64 >/dev/null
  cmake --build --preset linux-musl-x64 -j "$JOBS"
  file -L build/linux-musl-x64/libpatlink.so.3
  ctest --preset linux-musl-x64 -j "$JOBS"
}
