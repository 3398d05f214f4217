# Hosts in other processes and languages: the example hosts run as tests,
# and interpreters (Python, LuaJIT, Ruby) loading this build's library.

# The example hosts, run as tests.
if(TARGET patlink-c-host)
  add_test(NAME example.c
    COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:patlink-c-host>
      -DLIBRARY=$<TARGET_FILE:patlink>
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -P ${CMAKE_SOURCE_DIR}/examples/c/check.cmake)
  set_tests_properties(example.c PROPERTIES LABELS example)
endif()
if(TARGET patlink-run)
  add_test(NAME example.run COMMAND patlink-run -l $<TARGET_FILE:patlink>
    "(?<year>\\d{4})-(?<month>\\d\\d)" "released on 2026-12-22")
  # Without the library: the loader's own reason after the file name.
  add_test(NAME example.run.missing-library COMMAND patlink-run -l $<TARGET_FILE:patlink>.missing a a)
  set_tests_properties(example.run PROPERTIES LABELS example
    PASS_REGULAR_EXPRESSION "match at 12\r?\n  group 0: 12\\.\\.19\r?\n  group 1: 12\\.\\.16\r?\n  group 2: 17\\.\\.19")
  set_tests_properties(example.run.missing-library PROPERTIES LABELS example
    PASS_REGULAR_EXPRESSION "cannot load [^\n]+\\.missing: [^\n]*[A-Za-z]")
endif()

# Hosts that run in their own interpreter load this build's library, so a
# library built with AddressSanitizer needs its runtime loaded before
# anything else; what an interpreter leaves allocated at exit is not ours
# to check.
set(PATLINK_INTERPRETER_ENVIRONMENT)
if("address" IN_LIST PATLINK_SANITIZE)
  set(asan_runtime libasan.so)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(asan_runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${asan_runtime}
    OUTPUT_VARIABLE PATLINK_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(PATLINK_INTERPRETER_ENVIRONMENT
    "LD_PRELOAD=${PATLINK_ASAN_RUNTIME}" "ASAN_OPTIONS=detect_leaks=0")
endif()

# The Python example's own tests, with the interpreter found here, when it
# can load this build's library (same machine, same pointer width).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter ${PATLINK_REQUIRED})
endif()
if(Python3_Interpreter_FOUND)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c "import ctypes; print(ctypes.sizeof(ctypes.c_void_p))"
    OUTPUT_VARIABLE PATLINK_PYTHON_POINTER_SIZE OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(PATLINK_PYTHON_POINTER_SIZE STREQUAL CMAKE_SIZEOF_VOID_P)
    add_test(NAME example.python
      COMMAND ${Python3_EXECUTABLE} -m unittest -v test_patlink
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/examples/python)
    set_tests_properties(example.python PROPERTIES
      LABELS example
      ENVIRONMENT "PATLINK_LIBRARY=$<TARGET_FILE:patlink>;PYTHONDONTWRITEBYTECODE=1")
    if(PATLINK_INTERPRETER_ENVIRONMENT)
      set_property(TEST example.python APPEND PROPERTY ENVIRONMENT ${PATLINK_INTERPRETER_ENVIRONMENT})
    endif()
  endif()
endif()

# FFI parsers take the installed patlink_ffi.h as it is (from the consumer
# tests' scratch install) and call through it into the installed library:
# LuaJIT's ffi.cdef and cffi's cdef, with Debian's interpreters, whenever
# they have this build's pointer width. Interpreters not built with
# ThreadSanitizer cannot load a library that is.
if(NOT CMAKE_CROSSCOMPILING AND NOT "thread" IN_LIST PATLINK_SANITIZE)
  set(installed ${CMAKE_CURRENT_BINARY_DIR}/consumer/prefix)
  set(installed_ffi_h ${installed}/${CMAKE_INSTALL_INCLUDEDIR}/patlink_ffi.h)
  set(installed_library ${installed}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:patlink>)
  find_program(PATLINK_LUAJIT luajit ${PATLINK_REQUIRED})
  if(PATLINK_LUAJIT)
    execute_process(COMMAND ${PATLINK_LUAJIT} -e "print(require('ffi').abi('64bit') and 8 or 4)"
      OUTPUT_VARIABLE luajit_pointer_size OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(PATLINK_LUAJIT AND luajit_pointer_size STREQUAL CMAKE_SIZEOF_VOID_P)
    add_test(NAME ffi.luajit COMMAND ${PATLINK_LUAJIT}
      ${CMAKE_CURRENT_SOURCE_DIR}/ffi/luajit_host.lua ${installed_ffi_h} ${installed_library})
    list(APPEND ffi_tests ffi.luajit)
    add_test(NAME example.luajit
      COMMAND ${CMAKE_COMMAND} -DLUAJIT=${PATLINK_LUAJIT}
        -DHOST=${CMAKE_SOURCE_DIR}/examples/luajit/host.lua -DLIBRARY=$<TARGET_FILE:patlink>
        -P ${CMAKE_SOURCE_DIR}/examples/luajit/check.cmake)
    set_tests_properties(example.luajit PROPERTIES LABELS example)
    if(PATLINK_INTERPRETER_ENVIRONMENT)
      set_tests_properties(example.luajit PROPERTIES ENVIRONMENT "${PATLINK_INTERPRETER_ENVIRONMENT}")
    endif()
  endif()
  # Debian's interpreter first: cffi is Debian's python3-cffi there.
  find_program(PATLINK_CFFI_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT PATLINK_CFFI_PYTHON)
    find_program(PATLINK_CFFI_PYTHON NAMES python3 ${PATLINK_REQUIRED})
  endif()
  if(PATLINK_CFFI_PYTHON)
    execute_process(COMMAND ${PATLINK_CFFI_PYTHON} -c
        "import cffi, ctypes; print(ctypes.sizeof(ctypes.c_void_p))"
      OUTPUT_VARIABLE cffi_pointer_size OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(PATLINK_CFFI_PYTHON AND NOT cffi_pointer_size)
    patlink_missing("cffi for ${PATLINK_CFFI_PYTHON} (python3-cffi), which ffi.cffi needs")
  endif()
  if(PATLINK_CFFI_PYTHON AND cffi_pointer_size STREQUAL CMAKE_SIZEOF_VOID_P)
    add_test(NAME ffi.cffi COMMAND ${PATLINK_CFFI_PYTHON} -B
      ${CMAKE_CURRENT_SOURCE_DIR}/ffi/cffi_host.py ${installed_ffi_h} ${installed_library})
    list(APPEND ffi_tests ffi.cffi)
  endif()
  if(ffi_tests)
    set_tests_properties(${ffi_tests} PROPERTIES
      FIXTURES_REQUIRED patlink_installed LABELS packaging)
    if(PATLINK_INTERPRETER_ENVIRONMENT)
      set_tests_properties(${ffi_tests} PROPERTIES ENVIRONMENT "${PATLINK_INTERPRETER_ENVIRONMENT}")
    endif()
  endif()
endif()

# The Ruby example through Fiddle, with the interpreter found here, when it
# can load this build's library. Ruby's runtime exports its own copy of the
# engine under the engine's names (which a library with the system's
# shared engine does not withstand: not tested there).
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT PATLINK_ENGINE_SHARED)
  find_program(PATLINK_RUBY ruby ${PATLINK_REQUIRED})
endif()
if(PATLINK_RUBY AND NOT PATLINK_ENGINE_SHARED)
  execute_process(COMMAND ${PATLINK_RUBY} -rfiddle -e "print Fiddle::SIZEOF_VOIDP"
    OUTPUT_VARIABLE PATLINK_RUBY_POINTER_SIZE ERROR_QUIET)
  if(NOT PATLINK_RUBY_POINTER_SIZE)
    patlink_missing("Fiddle for ${PATLINK_RUBY}, which example.ruby needs")
  endif()
  if(PATLINK_RUBY_POINTER_SIZE STREQUAL CMAKE_SIZEOF_VOID_P)
    add_test(NAME example.ruby
      COMMAND ${CMAKE_COMMAND} -DRUBY=${PATLINK_RUBY} -DLIBRARY=$<TARGET_FILE:patlink>
        -P ${CMAKE_SOURCE_DIR}/examples/ruby/check.cmake)
    set_tests_properties(example.ruby PROPERTIES LABELS example)
    if(PATLINK_ASAN_RUNTIME)
      set_tests_properties(example.ruby PROPERTIES ENVIRONMENT
        "LD_PRELOAD=${PATLINK_ASAN_RUNTIME};ASAN_OPTIONS=detect_leaks=0")
    endif()
  endif()
endif()
