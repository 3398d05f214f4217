# cmake -DNM=<nm> -DARCHIVE=<libonig.a> -DOUTPUT=<file.def> [-DUNDERSCORE=ON]
#       -P engine-exports.cmake
#
# Writes a module-definition file that lists every function and data
# object with external linkage that the engine's static archive defines,
# under its C name: i686 Windows object files carry a leading underscore
# (UNDERSCORE), which the export table does not. Data objects are marked
# DATA so that an import library made from the DLL gives their address,
# not a call thunk. The DLL exports these names; the ELF libraries' export
# tests check against the same list. Names that are no C identifiers are
# the compiler's own hidden helpers (i386's __x86.get_pc_thunk.*).
foreach(var NM ARCHIVE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "engine-exports.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -g --defined-only ${ARCHIVE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(functions)
set(data)
foreach(line IN LISTS lines)
  # "<value> <type> <symbol>"; member headers and blank lines do not match.
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(UNDERSCORE)
    string(SUBSTRING "${name}" 1 -1 name)
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    continue()
  endif()
  if(type STREQUAL "T")
    list(APPEND functions "${name}")
  elseif(type MATCHES "^[DRBC]$")
    list(APPEND data "${name}")
  else()
    message(FATAL_ERROR "engine-exports.cmake: unexpected symbol type ${type} of ${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES functions)
list(REMOVE_DUPLICATES data)
list(SORT functions)
list(SORT data)
list(LENGTH functions nf)
list(LENGTH data nd)
if(nf EQUAL 0 OR nd EQUAL 0)
  message(FATAL_ERROR "engine-exports.cmake: no engine names found in ${ARCHIVE}")
endif()

set(text "; The engine's names, generated from ${ARCHIVE}.\n; ${nf} functions, ${nd} data objects.\nEXPORTS\n")
foreach(name IN LISTS functions)
  string(APPEND text "  ${name}\n")
endforeach()
foreach(name IN LISTS data)
  string(APPEND text "  ${name} DATA\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
