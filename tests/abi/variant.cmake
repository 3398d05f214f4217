# Writes a copy of the library's sources with one planted change, for the
# variants that show what the ABI check accepts and rejects.
#
#   cmake -DFROM=<src dir> -DTO=<copy dir> -DEDITS=<variants/name.cmake>
#         [-DALSO=<file>] -P variant.cmake
#
# ALSO is a file generated from the sources (the version script), copied
# into the copy beside them so that edits can reach it too.
#
# The edits file calls patlink_edit(<file> <old text> <new text>) and
# patlink_append(<file> <text>); <file> is relative to the source directory.
# An edit whose old text is not found fails, so that a variant never
# quietly turns into the unchanged library.
cmake_minimum_required(VERSION 3.16)
foreach(var FROM TO EDITS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "abi variant: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${TO}")
file(GLOB_RECURSE files RELATIVE "${FROM}" "${FROM}/*")
foreach(f IN LISTS files)
  file(READ "${FROM}/${f}" text)
  file(WRITE "${TO}/${f}" "${text}")
endforeach()
if(DEFINED ALSO AND NOT ALSO STREQUAL "")
  get_filename_component(name "${ALSO}" NAME)
  file(READ "${ALSO}" text)
  file(WRITE "${TO}/${name}" "${text}")
endif()

function(patlink_edit file old new)
  file(READ "${TO}/${file}" text)
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "abi variant ${EDITS}: '${old}' is not in ${file}")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  file(WRITE "${TO}/${file}" "${text}")
endfunction()

function(patlink_append file more)
  file(APPEND "${TO}/${file}" "${more}")
endfunction()

include("${EDITS}")
