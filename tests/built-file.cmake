# Checks of the built file: its exported names, its ABI, what the loader
# sees in it, and the installed and packaged library.

# The library's exported names against the manifest and, where the engine
# is linked in, the engine's names (the list generated from its archive);
# the variants show that the check fails on one name more or less.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(PATLINK_EXPORTS_CHECK ${CMAKE_COMMAND} -DMODE=elf -DTOOL=${CMAKE_NM}
    -DLIBRARY=$<TARGET_FILE:patlink> -DMANIFEST=${PATLINK_EXPORTS}
    -DENGINE_DEF=${PATLINK_ENGINE_NAMES})
elseif(WIN32 AND PATLINK_ENGINE_NAMES AND NOT CMAKE_OBJDUMP)
  patlink_missing("objdump, which the DLL's checks (exports, library_file) need")
elseif(WIN32 AND PATLINK_ENGINE_NAMES)
  set(PATLINK_EXPORTS_CHECK ${CMAKE_COMMAND} -DMODE=pe -DTOOL=${CMAKE_OBJDUMP}
    -DLIBRARY=$<TARGET_FILE:patlink> -DMANIFEST=${PATLINK_EXPORTS}
    -DENGINE_DEF=${PATLINK_ENGINE_NAMES})
endif()
if(PATLINK_EXPORTS_CHECK)
  set(script -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)
  add_test(NAME exports COMMAND ${PATLINK_EXPORTS_CHECK} ${script})
  add_test(NAME exports.detects-missing COMMAND ${PATLINK_EXPORTS_CHECK} -DEXPECT_ALSO=patlink_extra ${script})
  add_test(NAME exports.detects-extra COMMAND ${PATLINK_EXPORTS_CHECK} -DEXPECT_NOT=entry_key ${script})
  set_tests_properties(exports.detects-missing exports.detects-extra PROPERTIES WILL_FAIL TRUE)
  if(PATLINK_ENGINE_NAMES)
    add_test(NAME exports.detects-missing-engine-name
      COMMAND ${PATLINK_EXPORTS_CHECK} -DENGINE_ALSO=onig_extra ${script})
    set_tests_properties(exports.detects-missing-engine-name PROPERTIES WILL_FAIL TRUE)
  endif()
endif()

# The ABI against 3.0.0 (the baseline, whatever the version now), and variants that show the check fails on a break.
add_subdirectory(abi)

# The installed library, found by programs through its CMake package and
# its pkg-config file.
add_subdirectory(consumer)

# The Windows zip, unpacked into an empty folder and used from there: the
# C host, beside the zip's DLL, loads it by file name.
if(WIN32 AND PATLINK_ZIP AND TARGET patlink-c-host)
  find_program(PATLINK_UNZIP unzip ${PATLINK_REQUIRED})
endif()
if(WIN32 AND PATLINK_ZIP AND TARGET patlink-c-host AND PATLINK_UNZIP)
  add_test(NAME package.zip
    COMMAND ${CMAKE_COMMAND} -DZIP=${PATLINK_ZIP} -DUNZIP=${PATLINK_UNZIP}
      -DHOST=$<TARGET_FILE:patlink-c-host> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-zip
      -P ${CMAKE_CURRENT_SOURCE_DIR}/package/zip.cmake)
  set_tests_properties(package.zip PROPERTIES LABELS packaging)
endif()

# The library file itself, as the platform's loader sees it: identity,
# class, load-time needs and (for the DLL) the export table.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(pe_format pei-x86-64)
  else()
    set(pe_format pei-i386)
  endif()
  if(PATLINK_ENGINE_NAMES AND CMAKE_OBJDUMP)
    add_test(NAME library_file
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:patlink>
              -DMANIFEST=${PATLINK_EXPORTS}
              -DENGINE_DEF=${PATLINK_ENGINE_NAMES} -DFORMAT=${pe_format}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll.cmake)
  endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_READELF
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86|aarch64|s390x|armv7l)$")
  # readelf's names for the machines.
  set(elf_float_abi)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(elf_machine "AArch64")
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "armv7l")
    set(elf_machine "ARM")
    set(elf_float_abi -DARM_FLOAT_ABI=hard)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "s390x")
    set(elf_machine "IBM S/390")
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(elf_machine "Intel 80386")
  else()
    set(elf_machine "Advanced Micro Devices X86-64")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(elf_class ELF32)
  else()
    set(elf_class ELF64)
  endif()
  set(elf_needed libc.so.6)
  if(PATLINK_ENGINE_SHARED)
    list(APPEND elf_needed libonig.so.5)
  endif()
  # A sanitizer build needs its runtimes as well; its needs are not checked.
  if(PATLINK_SANITIZERS)
    set(elf_needs_check)
  else()
    list(JOIN elf_needed "," elf_needed)
    set(elf_needs_check "-DNEEDED=${elf_needed}")
  endif()
  if(CMAKE_C_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(elf_byte_order big)
  else()
    set(elf_byte_order little)
  endif()
  add_test(NAME library_file
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIBRARY=$<TARGET_FILE:patlink>
            -DCLASS=${elf_class} "-DMACHINE=${elf_machine}" -DSONAME=libpatlink.so.3
            -DBYTE_ORDER=${elf_byte_order}
            ${elf_needs_check} ${elf_float_abi}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_elf.cmake)
endif()

# On armhf: that library_file tells a soft-float library from a hard-float
# one (a library of one function, linked with nothing).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "armv7l" AND CMAKE_READELF)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/soft_float.c "int soft_float(int x) { return x + 1; }\n")
  add_library(soft_float_library SHARED ${CMAKE_CURRENT_BINARY_DIR}/soft_float.c)
  target_compile_options(soft_float_library PRIVATE -mfloat-abi=soft)
  target_link_options(soft_float_library PRIVATE -nostdlib)
  add_test(NAME library_file.detects-soft-float
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF}
            -DLIBRARY=$<TARGET_FILE:soft_float_library> -DCLASS=ELF32 -DMACHINE=ARM
            -DSONAME=libsoft_float_library.so -DARM_FLOAT_ABI=hard
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_elf.cmake)
  set_tests_properties(library_file.detects-soft-float PROPERTIES
    PASS_REGULAR_EXPRESSION "no hard-float ABI flag")
endif()

# The private apt source list the engine's source is fetched through, made
# from fake apt configurations in either layout and from none (the
# error); then from the machine's own Debian sources rewritten in the other
# layout, fetching libonig's source with it. Once, in native builds: it
# tests the build machine's tools, not the target.
if(NOT CMAKE_CROSSCOMPILING AND NOT PATLINK_TEST_LAUNCHER AND NOT PATLINK_SANITIZERS)
  find_program(PATLINK_APT_CONFIG apt-config ${PATLINK_REQUIRED})
endif()
if(PATLINK_APT_CONFIG)
  set(apt_sources_check ${CMAKE_COMMAND} -DSCRIPT=${CMAKE_SOURCE_DIR}/cmake/apt-sources.cmake)
  foreach(layout deb822 one-line)
    add_test(NAME apt_sources.${layout} COMMAND ${apt_sources_check}
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/apt-sources/${layout}
      -DCASE=${CMAKE_CURRENT_SOURCE_DIR}/apt_sources/${layout}
      -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/apt_sources/${layout}.expected
      -P ${CMAKE_CURRENT_SOURCE_DIR}/apt_sources/check.cmake)
  endforeach()
  add_test(NAME apt_sources.none COMMAND ${apt_sources_check}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/apt-sources/none -DCASE=none
    -P ${CMAKE_CURRENT_SOURCE_DIR}/apt_sources/check.cmake)
  add_test(NAME apt_sources.fetch COMMAND ${apt_sources_check}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/apt-sources/fetch -DFETCH=libonig
    -P ${CMAKE_CURRENT_SOURCE_DIR}/apt_sources/check.cmake)
  set_tests_properties(apt_sources.fetch PROPERTIES LABELS network)
endif()
