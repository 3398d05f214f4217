# Compares a built library's ABI with the 3.0.0 description kept here
# (made with abidw from the 3.0.0 build, with debug information).
#
#   cmake -DABIDIFF=<abidiff> -DBASELINE=<file.abi> -DLIBRARY=<file>
#         -DEXPORTS=<tests/exports.txt> -DWORK=<dir> -P check.cmake
#
# Fails on any change to the library's own interface: a function or the
# variable removed, a parameter, return or variable type changed, a record
# whose layout changed. Added names are allowed and listed: the library's
# own new ones and those of anything linked into it (the engine).
#
# Two runs of abidiff:
#  1. the verdict, limited to the library's own names (those of the
#     baseline, so that a name dropped from exports.txt as well is still
#     checked, and those of exports.txt) and blind to additions: any
#     difference left is a break;
#  2. the listing: everything abidiff sees, additions included, printed.
cmake_minimum_required(VERSION 3.16)
foreach(var ABIDIFF BASELINE LIBRARY EXPORTS WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "abi check: ${var} is not set")
  endif()
endforeach()

# The library's own names.
file(READ "${BASELINE}" baseline)
string(REGEX MATCHALL "<elf-symbol name='[^']+'" names "${baseline}")
string(REGEX REPLACE "<elf-symbol name='([^']+)'" "\\1" names "${names}")
file(STRINGS "${EXPORTS}" listed REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
list(APPEND names ${listed})
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count LESS 23)
  message(FATAL_ERROR "abi check: only ${count} names from ${BASELINE} and ${EXPORTS}")
endif()
list(SORT names)

# Everything else is left out of the verdict. abidiff's symbol list (made
# for kernel modules, and honoured for any ELF file) does it; a variable
# suppression by name would also hide the records' data members.
file(MAKE_DIRECTORY "${WORK}")
set(whitelist "${WORK}/own-names.txt")
list(JOIN names "\n  " lines)
file(WRITE "${whitelist}" "[abi_whitelist]\n  ${lines}\n")

execute_process(
  COMMAND "${ABIDIFF}" --fail-no-debug-info --no-added-syms
          --kmi-whitelist "${whitelist}" "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE verdict OUTPUT_VARIABLE verdict_report ERROR_VARIABLE verdict_errors)
execute_process(
  COMMAND "${ABIDIFF}" --fail-no-debug-info "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE listing OUTPUT_VARIABLE listing_report ERROR_VARIABLE listing_errors)

# abidiff's status is a bit set: 1 its own error, 2 usage, 4 a change,
# 8 an incompatible change (with 4).
set(tool_failed TRUE)
if(verdict MATCHES "^[0-9]+$")
  math(EXPR tool_failed "${verdict} & 3")
endif()
if(tool_failed)
  message(FATAL_ERROR "abi check: abidiff failed (${verdict}) on ${LIBRARY}:\n"
    "${verdict_report}${verdict_errors}")
endif()
get_filename_component(baseline_name "${BASELINE}" NAME)
message("${LIBRARY} against ${baseline_name}, every name:\n${listing_report}${listing_errors}")
if(NOT verdict EQUAL 0)
  message(FATAL_ERROR "abi check: the library's own interface changed "
    "(abidiff status ${verdict}):\n${verdict_report}${verdict_errors}")
endif()
message(STATUS "abi check: the ${count} names of the library's own interface are "
  "as in ${baseline_name}; additions, if any, are listed above")
