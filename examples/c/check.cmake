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
  "\n5\\. name \"year\": group 1\n"
  "\n5\\. name \"month\": group 2\n"
  "\n5\\. name \"day\": group 3\n"
  "\n6\\. released the region and handle [0-9]+ \\(and with it the pattern\\)\n$")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()
