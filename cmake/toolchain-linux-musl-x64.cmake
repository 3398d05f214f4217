# x86-64 Linux with musl (Alpine and the container images built on it):
# clang against Debian's musl-dev, its headers in
# /usr/include/x86_64-linux-musl and its start files in
# /usr/lib/x86_64-linux-musl, linked against musl's own libc.so and
# loaded by /lib/ld-musl-x86_64.so.1. Programs run natively through musl's
# loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_musl_triple x86_64-linux-musl)
set(_musl_loader /lib/ld-musl-x86_64.so.1)
# Debian's GCC for this processor, for crtbeginS.o, crtendS.o and libgcc.a.
set(_musl_gcc_triple x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/clang-musl-linux.cmake)
