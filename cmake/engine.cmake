# The Oniguruma the library is built with, named patlink::engine; the one
# description for every target, the sanitizer builds and the fuzz build.
# PATLINK_ENGINE picks it:
#
#   embedded  (the default) Debian's source package of the engine, built
#             here as a static, position-independent library with the
#             build's own compiler and flags (-m32, sanitizers, coverage)
#             and linked whole into the library, which exports its names.
#             Every reference inside the library then binds inside it (see
#             the link options in CMakeLists.txt), so a host process that
#             carries another copy of the engine under the same names
#             (libruby does) cannot capture the library's calls.
#   system    the system's shared engine through pkg-config (Debian's
#             libonig-dev, libonig.so.5), for distributions that want one
#             engine. Such a library gets wrong answers, or crashes, in a
#             host whose process defines the engine's names first.
#
# The embedded engine's source: PATLINK_ENGINE_SOURCE, an unpacked tree
# (`apt-get source libonig`); left empty, Debian's source package is
# fetched once into PATLINK_ENGINE_DOWNLOAD_DIR through a private apt setup
# whose deb-src entries are the machine's own Debian sources (their URIs,
# suites and keyrings: cmake/apt-sources.cmake) and which changes nothing of
# the machine's apt state. The tree is copied into the build tree and the
# patches in cmake/engine-patches/ are applied to the copy; the tree given
# or fetched is never written to.
#
# Results: patlink::engine; PATLINK_ENGINE_SHARED (whether the library needs
# the engine's shared library at load time); for the embedded engine also
# PATLINK_ENGINE_TARGET (its static library), PATLINK_ENGINE_VERSION (6.9.8),
# PATLINK_ENGINE_DEBIAN_VERSION (6.9.8-1, when known), PATLINK_ENGINE_COPYING
# (its licence text), PATLINK_ENGINE_HEADER (its oniguruma.h), PATLINK_ENGINE_PATCHES
# and PATLINK_ENGINE_NAMES (the generated list of the names
# it defines, as a module-definition file: exported by the DLL, checked in
# every library's exports).
if(TARGET patlink::engine)
  return()
endif()

# macOS keeps the system's engine: a dylib binds by two-level namespace, so
# a host's copy of the engine does not capture the library's calls there.
if(APPLE)
  set(_engine_default system)
else()
  set(_engine_default embedded)
endif()
set(PATLINK_ENGINE ${_engine_default} CACHE STRING "Where the engine comes from: embedded or system")
set_property(CACHE PATLINK_ENGINE PROPERTY STRINGS embedded system)

if(PATLINK_ENGINE STREQUAL "system")
  set(PATLINK_ENGINE_SHARED TRUE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma>=6.9)
  add_library(patlink::engine INTERFACE IMPORTED)
  target_link_libraries(patlink::engine INTERFACE PkgConfig::ONIG)
  return()
elseif(NOT PATLINK_ENGINE STREQUAL "embedded")
  message(FATAL_ERROR "PATLINK_ENGINE must be embedded or system, not '${PATLINK_ENGINE}'")
endif()
set(PATLINK_ENGINE_SHARED FALSE)

# --- The source --------------------------------------------------------------
set(PATLINK_ENGINE_SOURCE "$ENV{PATLINK_ENGINE_SOURCE}" CACHE PATH
  "Unpacked source of Debian's libonig (empty: fetch it)")
set(PATLINK_ENGINE_DOWNLOAD_DIR "${PROJECT_BINARY_DIR}/engine-source" CACHE PATH
  "Where Debian's source of the engine is fetched to (the presets share one for all their builds)")
set(PATLINK_ENGINE_FETCH_VERSION "" CACHE STRING
  "Debian version of libonig's source to fetch (empty: the installed libonig5's, else the archive's)")

set(PATLINK_APT_SOURCES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/apt-sources.cmake")

# patlink_fetch_engine_source(<out-var>): the unpacked tree of Debian's
# source package, fetched first if it is not there yet.
function(patlink_fetch_engine_source out)
  set(dir "${PATLINK_ENGINE_DOWNLOAD_DIR}")
  set(version "${PATLINK_ENGINE_FETCH_VERSION}")
  if(NOT version)
    # The engine the machine has, so that the embedded one is the same.
    foreach(package libonig5 libonig-dev)
      execute_process(COMMAND dpkg-query -W -f=\${source:Version}\\n ${package}
        OUTPUT_VARIABLE installed ERROR_QUIET RESULT_VARIABLE rc)
      string(REGEX MATCH "^[^\n]+" installed "${installed}")
      if(rc EQUAL 0 AND installed)
        set(version "${installed}")
        break()
      endif()
    endforeach()
  endif()
  if(version)
    string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
    string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
    set(pattern "${dir}/libonig-${upstream}/src/oniguruma.h")
    set(request "libonig=${version}")
  else()
    set(pattern "${dir}/libonig-*/src/oniguruma.h")
    set(request libonig)
  endif()

  file(MAKE_DIRECTORY "${dir}")
  # Builds configured at once share the directory.
  file(LOCK "${dir}/.lock" GUARD FUNCTION TIMEOUT 900)
  file(GLOB found "${pattern}")
  if(NOT found)
    find_program(PATLINK_APT_GET apt-get)
    find_program(PATLINK_DPKG_SOURCE dpkg-source)
    if(NOT PATLINK_APT_GET OR NOT PATLINK_DPKG_SOURCE)
      message(FATAL_ERROR "Fetching the engine's source needs apt-get and dpkg-source "
        "(Debian's dpkg-dev); or set PATLINK_ENGINE_SOURCE to an unpacked tree of "
        "Debian's libonig.")
    endif()
    # The machine's own Debian sources as deb-src entries: whatever mirror,
    # proxy or keyring its apt uses for Debian, the fetch uses too.
    file(MAKE_DIRECTORY "${dir}/apt/lists/partial" "${dir}/apt/cache/archives/partial")
    file(REMOVE "${dir}/apt/sources.list")
    execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${dir}/apt/sources.sources
        -P ${PATLINK_APT_SOURCES_SCRIPT}
      RESULT_VARIABLE rc ERROR_VARIABLE why)
    if(NOT rc EQUAL 0)
      # The script's reason, without CMake's frame and line breaks.
      string(REGEX REPLACE "^CMake Error at [^\n]*:\n" "" why "${why}")
      string(REGEX REPLACE "[ \n]+" " " why "${why}")
      string(STRIP "${why}" why)
      message(FATAL_ERROR "Cannot fetch Debian's source of the engine: ${why}\n"
        "Set PATLINK_ENGINE_SOURCE to an unpacked tree of Debian's libonig "
        "(`apt-get source libonig`) instead.")
    endif()
    execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(apt ${PATLINK_APT_GET} -qq
      -o Dir::Etc::SourceList=${dir}/apt/sources.sources
      -o Dir::Etc::SourceParts=/nonexistent
      -o Dir::State::Lists=${dir}/apt/lists
      -o Dir::Cache=${dir}/apt/cache
      -o Debug::NoLocking=1
      -o APT::Sandbox::User=${user})
    message(STATUS "Fetching Debian's source of the engine (${request}) into ${dir}")
    execute_process(COMMAND ${apt} update RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      execute_process(COMMAND ${apt} source ${request} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
    endif()
    file(GLOB found "${pattern}")
    if(NOT rc EQUAL 0 OR NOT found)
      message(FATAL_ERROR "Could not fetch Debian's source of the engine (${request}) "
        "through this machine's Debian sources (${dir}/apt/sources.sources). Set "
        "PATLINK_ENGINE_SOURCE to an unpacked tree of Debian's libonig, or "
        "PATLINK_ENGINE_FETCH_VERSION to a version the archive has.")
    endif()
  endif()
  list(GET found 0 found)
  get_filename_component(found "${found}" DIRECTORY)
  get_filename_component(found "${found}" DIRECTORY)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(PATLINK_ENGINE_SOURCE)
  set(_engine_origin "${PATLINK_ENGINE_SOURCE}")
else()
  patlink_fetch_engine_source(_engine_origin)
endif()
if(NOT EXISTS "${_engine_origin}/src/oniguruma.h" OR NOT EXISTS "${_engine_origin}/src/regcomp.c")
  message(FATAL_ERROR "PATLINK_ENGINE_SOURCE: no engine source at '${_engine_origin}'")
endif()

# The copy the build compiles: the engine's src/ and licence, with our
# patches applied. Made again whenever the origin or a patch changes.
file(GLOB PATLINK_ENGINE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/engine-patches/*.patch")
list(SORT PATLINK_ENGINE_PATCHES)
set(_engine_copy "${CMAKE_BINARY_DIR}/engine/source")
set(_engine_stamp_text "${_engine_origin}\n")
foreach(_patch IN LISTS PATLINK_ENGINE_PATCHES)
  file(SHA256 "${_patch}" _hash)
  string(APPEND _engine_stamp_text "${_patch} ${_hash}\n")
endforeach()
set(_engine_stamp "${CMAKE_BINARY_DIR}/engine/source.stamp")
set(_engine_stamp_old "")
if(EXISTS "${_engine_stamp}")
  file(READ "${_engine_stamp}" _engine_stamp_old)
endif()
if(NOT _engine_stamp_old STREQUAL _engine_stamp_text OR NOT EXISTS "${_engine_copy}/src/oniguruma.h")
  file(REMOVE "${_engine_stamp}")
  file(REMOVE_RECURSE "${_engine_copy}")
  file(MAKE_DIRECTORY "${_engine_copy}")
  file(COPY "${_engine_origin}/src" "${_engine_origin}/COPYING" DESTINATION "${_engine_copy}")
  if(EXISTS "${_engine_origin}/debian/changelog")
    file(COPY "${_engine_origin}/debian/changelog" DESTINATION "${_engine_copy}/debian")
  endif()
  if(PATLINK_ENGINE_PATCHES)
    find_program(PATLINK_PATCH patch)
    if(NOT PATLINK_PATCH)
      message(FATAL_ERROR "Applying the engine's patches needs `patch`")
    endif()
  endif()
  foreach(_patch IN LISTS PATLINK_ENGINE_PATCHES)
    get_filename_component(_name "${_patch}" NAME)
    execute_process(COMMAND ${PATLINK_PATCH} -p1 --forward --batch --silent -i "${_patch}"
      WORKING_DIRECTORY "${_engine_copy}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "Engine patch ${_name} does not apply to ${_engine_origin}:\n${_out}")
    endif()
    message(STATUS "Engine patch applied: ${_name}")
  endforeach()
  file(WRITE "${_engine_stamp}" "${_engine_stamp_text}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PATLINK_ENGINE_PATCHES} "${CMAKE_CURRENT_LIST_DIR}/engine-patches")

file(STRINGS "${_engine_copy}/src/oniguruma.h" _version_lines
  REGEX "^#define ONIGURUMA_VERSION_(MAJOR|MINOR|TEENY) ")
set(PATLINK_ENGINE_VERSION "")
foreach(_part MAJOR MINOR TEENY)
  string(REGEX MATCH "_${_part} +([0-9]+)" _m "${_version_lines}")
  list(APPEND PATLINK_ENGINE_VERSION "${CMAKE_MATCH_1}")
endforeach()
list(JOIN PATLINK_ENGINE_VERSION "." PATLINK_ENGINE_VERSION)
set(PATLINK_ENGINE_DEBIAN_VERSION "")
if(EXISTS "${_engine_copy}/debian/changelog")
  file(STRINGS "${_engine_copy}/debian/changelog" _first LIMIT_COUNT 1)
  if(_first MATCHES "^libonig \\(([^)]+)\\)")
    set(PATLINK_ENGINE_DEBIAN_VERSION "${CMAKE_MATCH_1}")
  endif()
endif()
set(PATLINK_ENGINE_COPYING "${_engine_copy}/COPYING")
set(PATLINK_ENGINE_HEADER "${_engine_copy}/src/oniguruma.h")
message(STATUS "Engine: Oniguruma ${PATLINK_ENGINE_VERSION} (Debian ${PATLINK_ENGINE_DEBIAN_VERSION}) "
  "from ${_engine_origin}, ${CMAKE_BINARY_DIR}/engine")

# --- The static library ------------------------------------------------------
# The modules of the engine's own CMake and automake builds, configured as
# Debian configures its package (--enable-binary-compatible-posix-api).
include(CheckIncludeFile)
include(CheckSymbolExists)
include(CheckTypeSize)
foreach(_h alloca.h stdint.h sys/times.h sys/time.h sys/types.h unistd.h inttypes.h)
  string(TOUPPER "HAVE_${_h}" _var)
  string(REGEX REPLACE "[/.]" "_" _var "${_var}")
  check_include_file(${_h} ${_var})
endforeach()
check_type_size(int SIZEOF_INT)
check_type_size(long SIZEOF_LONG)
check_type_size("long long" SIZEOF_LONG_LONG)
check_type_size("void*" SIZEOF_VOIDP)
if(HAVE_ALLOCA_H)
  check_symbol_exists(alloca "alloca.h" HAVE_ALLOCA)
else()
  check_symbol_exists(alloca "stdlib.h;malloc.h" HAVE_ALLOCA)
endif()
set(PACKAGE onig)
set(PACKAGE_VERSION ${PATLINK_ENGINE_VERSION})
set(VERSION ${PATLINK_ENGINE_VERSION})
set(USE_CRNL_AS_LINE_TERMINATOR 0)
configure_file("${_engine_copy}/src/config.h.cmake.in" "${CMAKE_BINARY_DIR}/engine/config.h")

set(_engine_modules
  regerror regparse regext regcomp regexec reggnu regenc regsyntax regtrav
  regversion st onig_init regposix regposerr
  unicode ascii utf8 utf16_be utf16_le utf32_be utf32_le euc_jp sjis
  iso8859_1 iso8859_2 iso8859_3 iso8859_4 iso8859_5 iso8859_6 iso8859_7
  iso8859_8 iso8859_9 iso8859_10 iso8859_11 iso8859_13 iso8859_14
  iso8859_15 iso8859_16 euc_tw euc_kr big5 gb18030 koi8_r cp1251
  euc_jp_prop sjis_prop
  unicode_unfold_key unicode_fold1_key unicode_fold2_key unicode_fold3_key)
list(TRANSFORM _engine_modules PREPEND "${_engine_copy}/src/")
list(TRANSFORM _engine_modules APPEND ".c")
add_library(onig STATIC ${_engine_modules})
target_include_directories(onig PUBLIC "${_engine_copy}/src" PRIVATE "${CMAKE_BINARY_DIR}/engine")
target_compile_definitions(onig PUBLIC ONIG_STATIC PRIVATE USE_POSIX_API USE_BINARY_COMPATIBLE_POSIX_API)
set_target_properties(onig PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/engine"
  # Its names are the library's exports: default visibility.
  C_VISIBILITY_PRESET default)
# Its warnings are upstream's to look at; here they only bury ours.
target_compile_options(onig PRIVATE -w)

# In whole: the library exports the engine's names, so every module must be
# there, not only those the library calls.
add_library(patlink_engine INTERFACE)
target_include_directories(patlink_engine INTERFACE "${_engine_copy}/src")
target_compile_definitions(patlink_engine INTERFACE ONIG_STATIC)
target_link_libraries(patlink_engine INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,onig>")
add_library(patlink::engine ALIAS patlink_engine)
set(PATLINK_ENGINE_TARGET onig)

# Every name the engine's archive defines, listed at build time: the DLL's
# module-definition file, and the list the exports tests hold every
# library to.
set(PATLINK_ENGINE_NAMES "${CMAKE_BINARY_DIR}/engine/engine-exports.def")
# 32-bit Windows object files name C symbols with a leading underscore.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_engine_underscore ON)
else()
  set(_engine_underscore OFF)
endif()
add_custom_command(OUTPUT "${PATLINK_ENGINE_NAMES}"
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DARCHIVE=$<TARGET_FILE:onig>
          -DOUTPUT=${PATLINK_ENGINE_NAMES} -DUNDERSCORE=${_engine_underscore}
          -P ${CMAKE_CURRENT_LIST_DIR}/engine-exports.cmake
  DEPENDS onig ${CMAKE_CURRENT_LIST_DIR}/engine-exports.cmake
  COMMENT "Listing the engine's names")
# The DLL takes the file as a source; elsewhere the tests need it built.
if(NOT WIN32)
  add_custom_target(patlink_engine_names ALL DEPENDS "${PATLINK_ENGINE_NAMES}")
endif()
