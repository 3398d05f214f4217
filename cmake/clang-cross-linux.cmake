# Shared by the Linux cross toolchain files: clang for _triple against
# Debian's cross sysroot in /usr/${_triple} (libc6-dev-*-cross,
# libstdc++-12-dev-*-cross, libgcc-12-dev-*-cross), with that triple's
# binutils for the archive and file tools, and the programs run under
# qemu-user. Debian's cross GCCs would do as well, but they cannot be
# installed beside gcc-multilib, which the 32-bit x86 build needs.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})
# The target's baseline, where the triple alone does not pin it (armhf).
if(_compile_flags)
  string(JOIN " " _compile_flags ${_compile_flags})
  set(CMAKE_C_FLAGS_INIT "${_compile_flags}")
  set(CMAKE_CXX_FLAGS_INIT "${_compile_flags}")
endif()
# No --sysroot: Debian's cross packages are laid out for the cross GCC
# (their linker scripts name /usr/${_triple}/lib/... in full), and clang
# finds them through that GCC installation in /usr/lib/gcc-cross.
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY READELF STRIP)
  string(TOLOWER ${tool} name)
  find_program(CMAKE_${tool} NAMES ${_triple}-${name} REQUIRED)
endforeach()
# --as-needed as Debian's GCC has by default: the C++ runtime that CMake
# adds to the C link of the library's C++ objects stays out of its needs
# unless something really uses it.
string(JOIN " " _linker_flags ${_linker_flags} -Wl,--as-needed)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_linker_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_linker_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_linker_flags}")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the programs under qemu-user, which finds the loader and the
# shared libraries they need in the sysroot.
find_program(PATLINK_QEMU NAMES ${_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PATLINK_QEMU} -L /usr/${_triple})
