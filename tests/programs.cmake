# The test programs: GoogleTest programs that load the library by file
# name (patlink_add_test, cmake/harness.cmake), the scan's own test, and C
# and C++ hosts that run one scenario each.

# The allocator interposer (failing_alloc.h). Its malloc family must be in
# the executable's dynamic symbol table, where the loaded library's look-up
# finds it first.
add_library(failing_alloc OBJECT failing_alloc.cpp)
target_link_libraries(failing_alloc PUBLIC ${CMAKE_DL_LIBS} patlink_host)
# Its malloc family is not the C library's: clang otherwise takes a call
# to malloc for one that leaves the program's own variables alone, and
# drops the count made inside it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(failing_alloc PRIVATE -fno-builtin)
endif()
function(patlink_use_failing_alloc name)
  target_link_libraries(${name} PRIVATE failing_alloc)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

patlink_add_test(surface_test surface_test.cpp)
patlink_add_test(codes_test codes_test.cpp)
patlink_add_test(compile_test compile_test.cpp)
patlink_add_test(search_test search_test.cpp)
patlink_add_test(measure_test measure_test.cpp)
patlink_add_test(scan_test scan_test.cpp)
patlink_add_test(registry_test registry_test.cpp)
patlink_add_test(handles_test handles_test.cpp)
patlink_use_failing_alloc(handles_test)
patlink_add_test(names_test names_test.cpp)
patlink_use_failing_alloc(names_test)
patlink_add_test(alloc_failure_test alloc_failure_test.cpp)
patlink_use_failing_alloc(alloc_failure_test)
# Cases for the paths the engine patches mend need the patched engine.
if(NOT PATLINK_ENGINE_SHARED)
  target_compile_definitions(alloc_failure_test PRIVATE PATLINK_TEST_ENGINE_PATCHED=1)
endif()
patlink_add_test(fuzz_regressions_test fuzz_regressions_test.cpp)
patlink_add_test(huge_subject_test huge_subject_test.cpp)
find_package(Threads REQUIRED)
patlink_add_test(threads_test threads_test.cpp)
target_link_libraries(threads_test PRIVATE Threads::Threads)
# Subjects checked once, against patlink_search() and the engine.
patlink_add_test(subject_test subject_test.cpp)
target_link_libraries(subject_test PRIVATE Threads::Threads)
patlink_add_test(null_test null_test.cpp)

# Hostile patterns and subjects: the engine's search limits set through
# the library (search_limits_test); with the embedded engine's guards also
# nested patterns against small thread stacks, one child process per case
# (nesting_test), and patterns that once compiled in exponential or
# quadratic time (compile_time_test). The system's engine has neither guard.
patlink_add_test(search_limits_test search_limits_test.cpp)
if(NOT PATLINK_ENGINE_SHARED)
  add_executable(nesting_test nesting_test.cpp)
  target_link_libraries(nesting_test PRIVATE patlink_host Threads::Threads)
  add_dependencies(nesting_test patlink)
  add_test(NAME nesting_test COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:nesting_test>)
  if(PATLINK_TEST_LAUNCHER)
    set_tests_properties(nesting_test PROPERTIES TIMEOUT 1500)
  endif()
  patlink_add_test(compile_time_test compile_time_test.cpp)
endif()

# patlink_ffi.h against patlink.h, name by name (names.cmake lists the names
# and fails on one that only one side has; the test compares their types).
set(ffi_names ${CMAKE_CURRENT_BINARY_DIR}/ffi/ffi_names.h)
add_custom_command(OUTPUT ${ffi_names}
  COMMAND ${CMAKE_COMMAND} -DFFI=${CMAKE_SOURCE_DIR}/src/patlink_ffi.h
    -DHEADER=${CMAKE_SOURCE_DIR}/src/patlink.h -DEXPORTS=${PATLINK_EXPORTS}
    -DOUT=${ffi_names} -P ${CMAKE_CURRENT_SOURCE_DIR}/ffi/names.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/patlink_ffi.h ${CMAKE_SOURCE_DIR}/src/patlink.h
    ${PATLINK_EXPORTS} ${CMAKE_CURRENT_SOURCE_DIR}/ffi/names.cmake)
patlink_add_test(ffi_header_test ffi/header_test.cpp ${ffi_names})
target_include_directories(ffi_header_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ffi)

# A host whose executable defines decoys named like the engine's and the
# library's own functions and data, in the global scope (-rdynamic): the
# library must reach none of them, loaded locally or globally. (With the
# system's shared engine it does: that build's known fault, not tested.)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT PATLINK_ENGINE_SHARED)
  add_executable(decoy_host decoy_host.c)
  target_link_libraries(decoy_host PRIVATE patlink_host)
  set_target_properties(decoy_host PROPERTIES ENABLE_EXPORTS ON
    C_STANDARD 99 C_STANDARD_REQUIRED ON)
  add_dependencies(decoy_host patlink)
  foreach(mode local global)
    add_test(NAME decoy_host.${mode}
      COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:decoy_host> ${mode})
  endforeach()
endif()

# Cases that need a process in which nothing has been called yet: one
# process per scenario.
add_executable(fresh_process fresh_process.cpp)
target_link_libraries(fresh_process PRIVATE patlink_host Threads::Threads)
add_dependencies(fresh_process patlink)
patlink_use_failing_alloc(fresh_process)
foreach(scenario IN ITEMS
    missing-encoding-first
    entry-key-at-load
    default-syntax-follows-engine
    case-fold-default-read-per-call
    callouts-in-utf16-after-utf8
    first-compilations-in-threads
    compiling-after-onig-end
    first-compilation-out-of-memory)
  add_test(NAME fresh_process.${scenario}
    COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:fresh_process> ${scenario})
  set_tests_properties(fresh_process.${scenario} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# The public header under a strict C99 compiler, as part of the build.
add_library(header_c99 OBJECT header_c99.c)
target_include_directories(header_c99 PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(header_c99 PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(header_c99 PRIVATE -Wall -Wextra -Werror -pedantic)
endif()

# The scan's paths, each called directly and set against the engine's own
# check: the scan's objects and the engine linked in.
add_executable(scan_paths_test scan_paths_test.cpp)
patlink_link_scan(scan_paths_test)
target_link_libraries(scan_paths_test PRIVATE GTest::gtest GTest::gtest_main)
add_test(NAME scan_paths_test COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:scan_paths_test>)

# A C host under plain valgrind, as a host's developer runs one: no
# suppression file, strings on the stack and in exactly sized heap blocks.
# Not in sanitizer builds, whose runtimes valgrind does not run, nor in
# cross builds, whose programs it cannot run.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND NOT PATLINK_SANITIZERS)
  find_program(PATLINK_VALGRIND valgrind REQUIRED)
  add_executable(valgrind_host valgrind_host.c)
  target_include_directories(valgrind_host PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(valgrind_host PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(valgrind_host PRIVATE
    "PATLINK_LIBRARY_FILE=\"$<TARGET_FILE:patlink>\"")
  add_dependencies(valgrind_host patlink)
  add_test(NAME valgrind_host
    COMMAND ${PATLINK_VALGRIND} --error-exitcode=99 --quiet $<TARGET_FILE:valgrind_host>)
endif()

# Threads of 128 KiB stacks, musl's default, making the first compilations,
# compiling and searching (on musl itself from tests/c_hosts, with the
# default attributes checked to be that small). Not under the sanitizers,
# whose instrumented frames are not the ones a host's thread holds.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT PATLINK_SANITIZERS)
  add_executable(small_stack_host small_stack_host.c)
  target_include_directories(small_stack_host PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(small_stack_host PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  set_target_properties(small_stack_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
  add_dependencies(small_stack_host patlink)
  # Patterns nested past the stack, with the engine whose passes check it.
  set(small_stack_hostile)
  if(NOT PATLINK_ENGINE_SHARED)
    set(small_stack_hostile --hostile-patterns)
  endif()
  add_test(NAME small_stack_host
    COMMAND ${PATLINK_TEST_LAUNCHER} $<TARGET_FILE:small_stack_host> $<TARGET_FILE:patlink>
      ${small_stack_hostile})
endif()
