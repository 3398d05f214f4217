# Unpacks a Windows zip into an empty folder and runs the C example host
# from there, as a Windows user would: the host copied beside the zip's
# DLL, loading it by file name, with nothing of the build tree on the
# search path. The host is also run alone in an empty folder, where it
# must fail to load the library: so the DLL it found was the zip's.
#
#   cmake -DZIP=<zip> -DUNZIP=<unzip> -DHOST=<host.exe> [-DEMULATOR=<wine runner>]
#         -DWORK=<dir> -P zip.cmake
cmake_minimum_required(VERSION 3.16)
get_filename_component(zip_name ${ZIP} NAME)
string(REGEX REPLACE "\\.zip$" "" name "${zip_name}")

# The checksum file beside it, in sha256sum's format.
file(READ ${ZIP}.sha256 recorded)
file(SHA256 ${ZIP} sum)
if(NOT recorded STREQUAL "${sum}  ${zip_name}\n")
  message(FATAL_ERROR "${zip_name}.sha256 does not match: '${recorded}' vs ${sum}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked ${WORK}/empty)
execute_process(COMMAND ${UNZIP} -q ${ZIP} -d ${WORK}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unzip failed on ${ZIP}")
endif()

# One folder, named as the zip, holding exactly these.
file(GLOB top RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT top STREQUAL name)
  message(FATAL_ERROR "${zip_name} unpacks to '${top}', not one folder '${name}'")
endif()
set(folder ${WORK}/unpacked/${name})
file(GLOB_RECURSE found RELATIVE ${folder} ${folder}/*)
list(SORT found)
set(expected LICENSE-Oniguruma.txt LICENSE.txt README.txt libpatlink.dll.a patlink.dll patlink.h)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../../src/patlink_ffi.h)
  list(APPEND expected patlink_ffi.h)
endif()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${zip_name} holds:\n  ${found}\nexpected:\n  ${expected}")
endif()
file(READ ${folder}/LICENSE-Oniguruma.txt engine_licence)
if(NOT engine_licence MATCHES "Oniguruma LICENSE.*K\\.Kosako")
  message(FATAL_ERROR "LICENSE-Oniguruma.txt is not the engine's licence:\n${engine_licence}")
endif()

function(run_host dir out_rc out_text)
  get_filename_component(host_name ${HOST} NAME)
  file(COPY ${HOST} DESTINATION ${dir})
  # The Wine runner leaves the build tree off the search path.
  set(ENV{PATLINK_WINE_BUILD_PATH} 0)
  execute_process(COMMAND ${EMULATOR} ${dir}/${host_name}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}${err}" PARENT_SCOPE)
endfunction()

run_host(${WORK}/empty rc text)
if(rc EQUAL 0)
  message(FATAL_ERROR "the host loaded a patlink.dll outside the zip's folder:\n${text}")
endif()

run_host(${folder} rc text)
message("${text}")
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${rc}) in the zip's folder")
endif()
foreach(line
    "^0\\. loaded patlink\\.dll: patlink 3\\.0\\.0, Oniguruma [0-9]"
    "\n4\\. searching \"[^\n]+\" from 0: match at 12\n"
    "\n6\\. released handle [0-9]+ \\(and with it the pattern\\)\n"
    "\n7\\. UTF-16LE: searching [^\n]+: match at byte 6\n"
    "\n8\\. released the region\n$")
  if(NOT text MATCHES "${line}")
    message(FATAL_ERROR "missing from the host's output: ${line}")
  endif()
endforeach()
