# Shared by the musl toolchain files: clang for _musl_triple against
# Debian's musl-dev (headers in /usr/include/${_musl_triple}, start files
# and stub libraries in /usr/lib/${_musl_triple}, libc.so in
# /lib/${_musl_triple}), with libgcc and the crtbegin/crtend files of
# Debian's GCC for _musl_gcc_triple. Nothing of glibc is searched: the
# compiler gets musl's headers and clang's own, the linker musl's files
# only.
#
# musl's libc.so has no soname, so what links against it needs "libc.so";
# musl's loader takes that name (as libc.so.6 and the other names of the C
# library) for itself, on Alpine as here.
#
# Debian's C++ runtime is configured and built for glibc: its headers ask
# for glibc's types and macros, and its archives call into glibc's
# internals. So nothing here links it, and nothing in the library needs it:
# the one standard C++ header the library includes, <atomic>, is templates
# over the compiler's builtins. Its configuration header asks glibc's
# version macro, which musl lacks; it is given as "not glibc".
set(CMAKE_SYSTEM_NAME Linux)
set(PATLINK_LIBC_SONAME libc.so)

find_program(CMAKE_C_COMPILER NAMES clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${_musl_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_musl_triple})

set(_musl_include /usr/include/${_musl_triple})
set(_musl_lib /usr/lib/${_musl_triple})
set(_musl_libc_dir /lib/${_musl_triple})
foreach(file ${_musl_include}/stdio.h ${_musl_lib}/crti.o ${_musl_libc_dir}/libc.so ${_musl_loader})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "No ${file}: install Debian's musl-dev (and musl) for ${_musl_triple}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-resource-dir
  OUTPUT_VARIABLE _clang_resource OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB _gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${_musl_gcc_triple}/* /usr/lib/gcc-cross/${_musl_gcc_triple}/*)
set(_gcc_dir)
foreach(dir IN LISTS _gcc_dirs)
  if(EXISTS ${dir}/crtbeginS.o AND EXISTS ${dir}/libgcc.a)
    set(_gcc_dir ${dir})
  endif()
endforeach()
if(NOT _gcc_dir)
  message(FATAL_ERROR "No crtbeginS.o and libgcc.a of GCC for ${_musl_gcc_triple}")
endif()

# musl's headers first, then clang's own (the intrinsics, cpuid.h); in C++
# libstdc++'s directories before both, as its <cstdlib> and the like
# include the C library's next.
set(_musl_c_flags "-nostdinc -isystem ${_musl_include} -isystem ${_clang_resource}/include")
set(_cxx_version)
file(GLOB _cxx_dirs LIST_DIRECTORIES true /usr/include/c++/[0-9]*)
if(_cxx_dirs)
  list(SORT _cxx_dirs COMPARE NATURAL)
  list(GET _cxx_dirs -1 _cxx_dir)
  get_filename_component(_cxx_version ${_cxx_dir} NAME)
endif()
set(CMAKE_C_FLAGS_INIT "${_musl_c_flags}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${_cxx_dir} -isystem /usr/include/${_musl_gcc_triple}/c++/${_cxx_version} ${_musl_c_flags} \"-D__GLIBC_PREREQ(major,minor)=0\"")

# The start files around the objects, musl's libraries, libgcc last.
set(_link "-nostdlib -Wno-unused-command-line-argument -fuse-ld=lld -L${_musl_lib} -L${_musl_libc_dir} -Wl,--as-needed")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "${_link} -Wl,-dynamic-linker,${_musl_loader} ${_musl_lib}/Scrt1.o ${_musl_lib}/crti.o ${_gcc_dir}/crtbeginS.o")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link} ${_musl_lib}/crti.o ${_gcc_dir}/crtbeginS.o")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_LIBRARIES
    "-lc ${_gcc_dir}/libgcc.a ${_gcc_dir}/crtendS.o ${_musl_lib}/crtn.o" CACHE STRING "" FORCE)
endforeach()

set(CMAKE_FIND_ROOT_PATH ${_musl_lib} ${_musl_include})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the suite's C hosts (tests/c_hosts); and what they check of musl.
set(PATLINK_TESTS_C_HOSTS_ONLY ON CACHE BOOL "Build only the C hosts of the suite" FORCE)
set(PATLINK_SMALL_DEFAULT_STACK --small-default-stack)
