# Runs the LuaJIT host and checks what it prints, line by line. The
# engine's own texts (version, messages) and its name order are not pinned.
#   cmake -DLUAJIT=... -DHOST=... -DLIBRARY=... -P check.cmake
execute_process(COMMAND ${LUAJIT} ${HOST} ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host exited with ${rc}")
endif()
set(expected
  "^loaded [^\n]+: patlink 3\\.0\\.0, Oniguruma [0-9]"
  "\ncompiling \"a\\(b\" fails: [^\n]+\n"
  "\ncompiled [^\n]+, handle [0-9]+\n"
  "\nsearching \"released on 2026-12-22\": match at 12\n  group 0: 12\\.\\.19 \"2026-12\"\n  group 1: 12\\.\\.16 \"2026\"\n  group 2: 17\\.\\.19 \"12\"\n"
  "\n  name year: group 1 \"2026\"\n"
  "\n  name month: group 2 \"12\"\n"
  "\nevery match in 38 bytes: 2026-12 2026-12 2026-12\n"
  "\nreleased the region and handle [0-9]+\n$")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()

# A library that cannot be loaded: the loader's own reason is printed.
execute_process(COMMAND ${LUAJIT} ${HOST} ${LIBRARY}.missing
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "cannot load [^\n]+\\.missing: [^\n]*No such file")
  message(FATAL_ERROR "no loader message (exit ${rc}): ${out}${err}")
endif()
