# Builds the Debian packages with cpack and checks what they hold and what
# they depend on, as dpkg-deb reports it.
#   cmake -DBUILD_DIR=... -DOUT_DIR=... -DLIBDIR=... -DVERSION=... [-DCONFIG=...] -P check.cmake
cmake_minimum_required(VERSION 3.16)

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${text}${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: no match for '${regex}' in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${OUT_DIR})
set(config_args)
if(CONFIG)
  set(config_args -C ${CONFIG})
endif()
run(out ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
  -B ${OUT_DIR} ${config_args})

file(GLOB runtime ${OUT_DIR}/libpatlink3_${VERSION}_*.deb)
file(GLOB dev ${OUT_DIR}/libpatlink-dev_${VERSION}_*.deb)
list(LENGTH runtime n_runtime)
list(LENGTH dev n_dev)
if(NOT n_runtime EQUAL 1 OR NOT n_dev EQUAL 1)
  file(GLOB all ${OUT_DIR}/*.deb)
  message(FATAL_ERROR "expected libpatlink3 and libpatlink-dev, got: ${all}")
endif()

# The library package: the library under its soname, nothing else.
run(files dpkg-deb -c ${runtime})
string(REGEX MATCHALL "\\./[^\n ]*[^/\n ]\n" entries "${files}\n")
string(REPLACE "\n" "" entries "${entries}")
if(NOT entries STREQUAL "./usr/${LIBDIR}/libpatlink.so.3")
  message(FATAL_ERROR "libpatlink3 holds: ${entries}")
endif()
run(fields dpkg-deb -f ${runtime} Package Section Depends)
expect("${fields}" "Package: libpatlink3\n" "libpatlink3")
expect("${fields}" "Section: libs\n" "libpatlink3")
expect("${fields}" "Depends: [^\n]*libonig5" "libpatlink3")

# The development package: header, link, .pc and CMake files.
run(files dpkg-deb -c ${dev})
foreach(entry
    "usr/include/patlink\\.h"
    "usr/include/patlink_ffi\\.h"
    "usr/${LIBDIR}/libpatlink\\.so -> libpatlink\\.so\\.3"
    "usr/${LIBDIR}/pkgconfig/patlink\\.pc"
    "usr/${LIBDIR}/cmake/patlink/patlinkConfig\\.cmake"
    "usr/${LIBDIR}/cmake/patlink/patlinkConfigVersion\\.cmake"
    "usr/${LIBDIR}/cmake/patlink/patlinkTargets\\.cmake"
    "usr/${LIBDIR}/cmake/patlink/patlinkTargets-[a-z]+\\.cmake")
  expect("${files}" " \\./${entry}\n" "libpatlink-dev")
endforeach()
if(files MATCHES " \\./[^ \n]*/libpatlink\\.so\\.3\n")
  message(FATAL_ERROR "libpatlink-dev holds the library itself:\n${files}")
endif()
run(fields dpkg-deb -f ${dev} Package Depends)
expect("${fields}" "Package: libpatlink-dev\n" "libpatlink-dev")
expect("${fields}" "Depends: [^\n]*libpatlink3 \\(= ${VERSION}\\)" "libpatlink-dev")
expect("${fields}" "Depends: [^\n]*libonig-dev" "libpatlink-dev")

# The packaged .pc names the packages' prefix, not the build's.
set(root ${OUT_DIR}/root)
run(out dpkg-deb -x ${dev} ${root})
file(READ ${root}/usr/${LIBDIR}/pkgconfig/patlink.pc pc)
expect("${pc}" "^prefix=/usr\n" "patlink.pc")
expect("${pc}" "\nRequires.private: oniguruma\n" "patlink.pc")
message(STATUS "packages: ${runtime} ${dev}")
