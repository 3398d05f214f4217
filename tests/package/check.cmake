# Checks what the Debian packages of one architecture hold and declare, as
# dpkg-deb reports it (lintian has checked them against Debian's rules
# already, in tools/release).
#   cmake -DDIR=<dir with the .debs> -DARCH=<amd64|i386> -DMULTIARCH=<triplet>
#         -DVERSION=<version> -DWORK=<scratch dir> -P check.cmake
cmake_minimum_required(VERSION 3.16)
foreach(var DIR ARCH MULTIARCH VERSION WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "package check: ${var} is not set")
  endif()
endforeach()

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

# The files of a package, directories left out, one a line.
function(contents out deb)
  run(listing dpkg-deb -c ${deb})
  string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" entries "${listing}")
  string(REPLACE "\n" "" entries "${entries}")
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

set(runtime ${DIR}/libpatlink3_${VERSION}_${ARCH}.deb)
set(dev ${DIR}/libpatlink-dev_${VERSION}_${ARCH}.deb)
set(lib ./usr/lib/${MULTIARCH})

# The library package: the library under its soname in the multiarch
# directory, and the documents Debian asks for.
contents(files ${runtime})
set(expected ${lib}/libpatlink.so.3
  ./usr/share/doc/libpatlink3/changelog.gz ./usr/share/doc/libpatlink3/copyright)
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "libpatlink3 holds: ${files}")
endif()
run(fields dpkg-deb -f ${runtime} Package Architecture Multi-Arch Section Depends Maintainer)
expect("${fields}" "Package: libpatlink3\n" "libpatlink3")
expect("${fields}" "Architecture: ${ARCH}\n" "libpatlink3")
expect("${fields}" "Multi-Arch: same\n" "libpatlink3")
expect("${fields}" "Section: libs\n" "libpatlink3")
expect("${fields}" "Depends: [^\n]*libc6" "libpatlink3")
# The engine is inside the library: nothing of it is needed.
if(fields MATCHES "libonig")
  message(FATAL_ERROR "libpatlink3 depends on the engine's package:\n${fields}")
endif()
expect("${fields}" "Maintainer: [^<\n]+ <[^@>]+@[a-z0-9.-]+\\.[a-z]+>\n" "libpatlink3")
# The engine inside the library: named in the description, its licence
# in the copyright file.
run(fields dpkg-deb -f ${runtime} Description)
expect("${fields}" "embeds Oniguruma [0-9]+\\.[0-9]+\\.[0-9]+," "libpatlink3's description")
set(root ${WORK}/root-${ARCH})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
run(out dpkg-deb -x ${runtime} ${root})
file(READ ${root}/usr/share/doc/libpatlink3/copyright copyright)
expect("${copyright}" "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n"
  "the copyright file")
expect("${copyright}" "\nCopyright: [0-9-]+ K\\.Kosako" "the copyright file")
expect("${copyright}" "Redistribution and use in source and binary forms" "the copyright file")

# The loader's cache is renewed by the ldconfig trigger, not by scripts.
execute_process(COMMAND dpkg-deb --ctrl-tarfile ${runtime} COMMAND tar -t
  OUTPUT_VARIABLE members RESULT_VARIABLE rc)
if(members MATCHES "(postinst|postrm|preinst|prerm)")
  message(FATAL_ERROR "libpatlink3 has maintainer scripts:\n${members}")
endif()
run(triggers dpkg-deb -I ${runtime} triggers)
expect("${triggers}" "\nactivate-noawait ldconfig\n" "libpatlink3 triggers")
run(shlibs dpkg-deb -I ${runtime} shlibs)
expect("${shlibs}" "^libpatlink 3 libpatlink3 \\(>= ${VERSION}\\)\n" "libpatlink3 shlibs")

# The development package: headers, link, .pc and CMake files, all of the
# library's directory under the multiarch one.
contents(files ${dev})
foreach(entry
    "./usr/include/patlink\\.h"
    "./usr/include/patlink_ffi\\.h"
    "${lib}/libpatlink\\.so -> libpatlink\\.so\\.3"
    "${lib}/pkgconfig/patlink\\.pc"
    "${lib}/cmake/patlink/patlinkConfig\\.cmake"
    "${lib}/cmake/patlink/patlinkConfigVersion\\.cmake"
    "${lib}/cmake/patlink/patlinkTargets\\.cmake"
    "${lib}/cmake/patlink/patlinkTargets-[a-z]+\\.cmake"
    "./usr/include/patlink/oniguruma\\.h"
    "./usr/share/doc/libpatlink-dev/copyright")
  expect("${files}" "(^|;)${entry}(;|$)" "libpatlink-dev")
endforeach()
if(files MATCHES "(^|;)[^;]*/libpatlink\\.so\\.3(;|$)" OR files MATCHES "\\./usr/lib/(pkgconfig|cmake|libpatlink)")
  message(FATAL_ERROR "libpatlink-dev holds: ${files}")
endif()
run(fields dpkg-deb -f ${dev} Package Depends Multi-Arch)
expect("${fields}" "Package: libpatlink-dev\n" "libpatlink-dev")
expect("${fields}" "Depends: [^\n]*libpatlink3 \\(= ${VERSION}\\)" "libpatlink-dev")
if(fields MATCHES "libonig")
  message(FATAL_ERROR "libpatlink-dev depends on the engine's package:\n${fields}")
endif()

# The packaged .pc names /usr and the multiarch directory.
run(out dpkg-deb -x ${dev} ${root})
file(READ ${root}/usr/lib/${MULTIARCH}/pkgconfig/patlink.pc pc)
expect("${pc}" "^prefix=/usr\n" "patlink.pc")
expect("${pc}" "\nlibdir=(\\\${prefix}|/usr)/lib/${MULTIARCH}\n" "patlink.pc")
if(pc MATCHES "Requires[^\n]*oniguruma")
  message(FATAL_ERROR "patlink.pc asks for the engine's own:\n${pc}")
endif()
message(STATUS "checked: ${runtime} ${dev}")
