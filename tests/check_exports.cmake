# Compares the names a built library exports with tests/exports.txt.
#
#   cmake -DMODE=<mode> -DTOOL=<program> -DLIBRARY=<file> -DMANIFEST=<file>
#         [-DEXPECT_ALSO=<name>] [-DEXPECT_NOT=<name>] -P check_exports.cmake
#
# MODE says how the export list is read:
#   elf   TOOL is nm; every defined name in the dynamic symbol table.
#   pe    TOOL is objdump; every name in the DLL's export table.
# A new MODE only has to fill EXPORTED with the library's exported names.
#
# ENGINE_DEF (required for pe) is the list of the engine's names linked
# into the library, the module-definition file generated from its archive
# (cmake/engine-exports.cmake): each of them must be exported as well, and
# only the remaining names are compared with the manifest.
#
# EXPECT_ALSO and EXPECT_NOT change the expected list, and ENGINE_ALSO the
# engine's, so that the check itself can be shown to fail on one name more
# or less.
cmake_minimum_required(VERSION 3.16)
foreach(var MODE TOOL LIBRARY MANIFEST)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_exports: ${var} is not set")
  endif()
endforeach()

set(EXPORTED)
if(MODE STREQUAL "elf")
  execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "check_exports: ${TOOL} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>[@[@]<version>]"
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
      list(APPEND EXPORTED "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(MODE STREQUAL "pe")
  if(NOT EXISTS "${ENGINE_DEF}")
    message(FATAL_ERROR "check_exports: ENGINE_DEF is not set")
  endif()
  execute_process(COMMAND "${TOOL}" -p "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "check_exports: ${TOOL} failed on ${LIBRARY}")
  endif()
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(in_names FALSE)
  foreach(line IN LISTS lines)
    # "[Ordinal/Name Pointer] Table", then "\t[   n] <name>" up to a blank line.
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] ([^ ]+)$")
      list(APPEND EXPORTED "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
      set(in_names FALSE)
    endif()
  endforeach()
else()
  message(FATAL_ERROR "check_exports: unknown MODE '${MODE}'")
endif()
list(REMOVE_DUPLICATES EXPORTED)

set(engine_missing)
set(engine_count 0)
if(DEFINED ENGINE_DEF AND NOT ENGINE_DEF STREQUAL "")
  file(STRINGS "${ENGINE_DEF}" engine REGEX "^[ \t]+[A-Za-z_]")
  list(TRANSFORM engine REPLACE "^[ \t]+([^ \t]+).*$" "\\1")
  if(DEFINED ENGINE_ALSO)
    list(APPEND engine "${ENGINE_ALSO}")
  endif()
  list(LENGTH engine engine_count)
  if(engine_count EQUAL 0)
    message(FATAL_ERROR "check_exports: no names in ${ENGINE_DEF}")
  endif()
  set(engine_missing ${engine})
  if(EXPORTED)
    list(REMOVE_ITEM engine_missing ${EXPORTED})
    list(REMOVE_ITEM EXPORTED ${engine})
  endif()
endif()

file(STRINGS "${MANIFEST}" manifest_lines)
set(EXPECTED)
foreach(line IN LISTS manifest_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  list(APPEND EXPECTED "${line}")
endforeach()
if(DEFINED EXPECT_ALSO)
  list(APPEND EXPECTED "${EXPECT_ALSO}")
endif()
if(DEFINED EXPECT_NOT)
  list(REMOVE_ITEM EXPECTED "${EXPECT_NOT}")
endif()

set(extra ${EXPORTED})
list(REMOVE_ITEM extra ${EXPECTED})
set(missing ${EXPECTED})
if(EXPORTED)
  list(REMOVE_ITEM missing ${EXPORTED})
endif()
list(LENGTH EXPORTED exported_count)
list(LENGTH EXPECTED expected_count)
if(extra OR missing OR engine_missing)
  list(JOIN extra " " extra_text)
  list(JOIN missing " " missing_text)
  list(JOIN engine_missing " " engine_missing_text)
  message(FATAL_ERROR "${LIBRARY} exports ${exported_count} names besides the engine's, "
    "${MANIFEST} lists ${expected_count}.\n  exported, not listed: ${extra_text}\n"
    "  listed, not exported: ${missing_text}\n  the engine's, not exported: ${engine_missing_text}")
endif()
math(EXPR total "${exported_count} + ${engine_count}")
message(STATUS "${LIBRARY}: ${total} exported names, exactly the ${exported_count} listed "
  "and the engine's ${engine_count}")
