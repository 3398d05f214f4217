# What the tests (tests/), the fuzz targets (fuzz/) and the benchmarks
# (bench/) share: the optional tools and how strictly they are wanted, the
# host harness through which programs load the library by file name, the
# command programs run under, time limits and GoogleTest.

# --- Optional tools ----------------------------------------------------------
# A test whose tool is missing is left out. With PATLINK_REQUIRE_ALL_TESTS
# (tools/test sets it) the configure step fails instead, so that a stage
# cannot pass with fewer tests than it is meant to run. Tests that cannot
# run on a build at all (an interpreter of another pointer width, say) are
# left out either way.
if(PATLINK_REQUIRE_ALL_TESTS)
  set(PATLINK_REQUIRED REQUIRED)
else()
  set(PATLINK_REQUIRED)
endif()

# patlink_missing(<what is missing and which tests need it>)
function(patlink_missing what)
  if(PATLINK_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${what} (PATLINK_REQUIRE_ALL_TESTS is on)")
  endif()
  message(STATUS "${what}: left out")
endfunction()

# --- The host harness --------------------------------------------------------
# patlink_host: tests/host.h and what it needs. The library's exported names
# come from the one list (tests/exports.txt), as an X-macro header.
set(PATLINK_HARNESS_DIR ${PROJECT_BINARY_DIR}/harness)
list(TRANSFORM PATLINK_EXPORT_NAMES REPLACE "^(.+)$" "PATLINK_EXPORT(\\1)"
  OUTPUT_VARIABLE _patlink_export_lines)
list(JOIN _patlink_export_lines "\n" _patlink_export_lines)
file(CONFIGURE OUTPUT ${PATLINK_HARNESS_DIR}/patlink_exports.h @ONLY CONTENT [[
// Generated from tests/exports.txt: every name the library itself exports.
@_patlink_export_lines@
]])

add_library(patlink_host INTERFACE)
target_include_directories(patlink_host INTERFACE
  ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src ${PATLINK_HARNESS_DIR})
target_link_libraries(patlink_host INTERFACE ${CMAKE_DL_LIBS})
# The engine's header for record layouts and constants only: nothing links
# the engine either, its names come through the loaded library.
target_include_directories(patlink_host INTERFACE
  $<TARGET_PROPERTY:patlink::engine,INTERFACE_INCLUDE_DIRECTORIES>)
if(WIN32)
  # By file name, as Windows hosts load it; the test runner (cmake/wine-run.sh
  # under Wine) puts the build tree on the search path. Programs link their
  # runtimes statically so that nothing else has to be found.
  target_compile_definitions(patlink_host INTERFACE
    "PATLINK_LIBRARY_FILE=\"$<TARGET_FILE_NAME:patlink>\"")
  target_link_options(patlink_host INTERFACE -static)
else()
  target_compile_definitions(patlink_host INTERFACE
    "PATLINK_LIBRARY_FILE=\"$<TARGET_FILE:patlink>\"")
endif()

# patlink_link_scan(<target>): the scan called directly, not through the
# library: its objects and the engine linked in.
function(patlink_link_scan target)
  target_link_libraries(${target} PRIVATE patlink_scan patlink::engine)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# --- Running programs --------------------------------------------------------
# A command that every test program runs under (a list: the program and its
# arguments), such as a memory checker; empty runs them directly.
set(PATLINK_TEST_LAUNCHER "" CACHE STRING "Command that test programs run under")
# Cross builds run them under the emulator (Wine for windows-x86), which
# ctest adds only to commands that name a target, not a file.
if(NOT PATLINK_TEST_LAUNCHER AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(PATLINK_TEST_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# Every test has a time limit, so that a hang fails with the test's name
# instead of using up the whole run. Natively the slowest program takes a
# few seconds; under a launcher (valgrind) or an emulator (Wine, qemu) many
# times that. A test that needs more sets its own TIMEOUT, which
# patlink_default_timeouts() keeps.
if(PATLINK_TEST_LAUNCHER)
  set(_patlink_default_timeout 900)
else()
  set(_patlink_default_timeout 300)
endif()
set(PATLINK_TEST_TIMEOUT ${_patlink_default_timeout} CACHE STRING
  "Time limit of a test that sets none, in seconds")

# patlink_default_timeouts(): gives each test of the calling directory that
# has no TIMEOUT of its own the default. Called last in every directory
# that adds tests.
function(patlink_default_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${PATLINK_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

# --- GoogleTest --------------------------------------------------------------
if(PATLINK_BUILD_TESTS AND NOT PATLINK_TESTS_C_HOSTS_ONLY)
  # Debian's sources, built here so that every target (native, -m32,
  # MinGW) gets one built with its own compiler.
  set(PATLINK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${PATLINK_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # glibc's <regex.h>, which GoogleTest would include, defines structures
  # under the same tags as the engine's header.
  target_compile_definitions(gtest PUBLIC GTEST_HAS_POSIX_RE=0)
  # The framework is not what is under test: built quickly (one file of
  # 110 s under ASan with -O2 -g, 13 s like this), and outside the address
  # and undefined-behaviour instrumentation, which mixes with plain code.
  # Under ThreadSanitizer it stays instrumented, since it reports from the
  # tests' threads.
  target_compile_options(gtest PRIVATE -O1 -g0)
  if(PATLINK_SANITIZERS AND NOT "thread" IN_LIST PATLINK_SANITIZE)
    target_compile_options(gtest PRIVATE -fno-sanitize=all)
  endif()

  # patlink_add_test(<name> <sources>...): a GoogleTest program that loads
  # the library, run as one ctest test.
  function(patlink_add_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE patlink_host GTest::gtest GTest::gtest_main)
    add_dependencies(${name} patlink)
    add_test(NAME ${name} COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:${name}>)
  endfunction()
endif()
