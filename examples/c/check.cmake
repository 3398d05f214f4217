# Runs the C host and checks what it prints, line by line. The engine's
# own texts (version, messages) and its name order are not pinned.
#   cmake -DHOST=... -DLIBRARY=... [-DEMULATOR=...] -P check.cmake
execute_process(COMMAND ${EMULATOR} ${HOST} ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host exited with ${rc}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
set(expected
  "^0\\. loaded .+: patlink 3\\.0\\.0, Oniguruma [0-9]"
  "\n1\\. compiling \"a\\(b\" fails: [^\n]+\n"
  "\n1\\. compiled .+ \\(UTF-8, Ruby\\): 3 captures, 3 names\n"
  "\n2\\. registered under handle [0-9]+\n"
  "\n3\\. region record at [^\n]+ \\((20|32) bytes\\)\n"
  "\n4\\. searching \"[^\n]+\" from 0: match at 12\n   group 0: 12\\.\\.19 \"2026-12\"\n   group 1: 12\\.\\.16 \"2026\"\n   group 2: 17\\.\\.19 \"12\"\n   group 3: no part in the match\n"
  "\n4\\. searching \"[^\n]+\" from 19: match at 24\n   group 0: 24\\.\\.34 \"2027-01-15\"\n   group 1: 24\\.\\.28 \"2027\"\n   group 2: 29\\.\\.31 \"01\"\n   group 3: 31\\.\\.34 \"-15\"\n"
  "\n4\\. no further match from 34\n"
  "\n5\\. name \"year\": group 1 \"2027\"\n"
  "\n5\\. name \"month\": group 2 \"01\"\n"
  "\n5\\. name \"day\": group 3 \"-15\"\n"
  "\n6\\. released handle [0-9]+ \\(and with it the pattern\\)\n"
  "\n7\\. UTF-16LE: searching \"on 2026-12-22\" \\(26 bytes\\): match at byte 6\n   group 0: bytes 6\\.\\.20, characters 3\\.\\.10 \"2026-12\"\n   group 1: bytes 6\\.\\.14, characters 3\\.\\.7 \"2026\"\n   group 2: bytes 16\\.\\.20, characters 8\\.\\.10 \"12\"\n"
  "\n8\\. released the region\n$")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()

# A library that cannot be loaded: the loader's own reason follows the name
# (dlerror() names the file, Windows words its error and gives the number).
execute_process(COMMAND ${EMULATOR} ${HOST} ${LIBRARY}.missing
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" err "${err}")
if(rc EQUAL 0 OR NOT err MATCHES "cannot load [^\n]+\\.missing: [^\n]*[A-Za-z][^\n]*\n")
  message(FATAL_ERROR "no loader message (exit ${rc}): ${out}${err}")
endif()
