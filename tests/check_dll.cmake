# cmake -DOBJDUMP=<objdump> -DDLL=<patlink.dll> -DMANIFEST=<exports.txt>
#       -DENGINE_DEF=<engine-exports.def> -DFORMAT=pei-i386|pei-x86-64
#       -P check_dll.cmake
#
# What a Windows host's loader and GetProcAddress see in the DLL: a DLL for
# the machine FORMAT names (objdump's file format) whose export directory
# is named "patlink.dll", which imports from KERNEL32.dll and msvcrt.dll
# only, and which exports the manifest's names and the engine's, all
# undecorated, and nothing else.
cmake_minimum_required(VERSION 3.16)
foreach(var OBJDUMP DLL MANIFEST ENGINE_DEF FORMAT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_dll.cmake: ${var} is not set")
  endif()
endforeach()

set(failures)
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

# Names, one a line; '#' and ';' start comments, a DATA marker is dropped.
function(read_names file out)
  file(STRINGS "${file}" lines)
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[#;].*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line STREQUAL "EXPORTS")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+DATA$" "" line "${line}")
    list(APPEND names "${line}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

read_names("${MANIFEST}" own)
read_names("${ENGINE_DEF}" engine)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()

if(NOT out MATCHES "file format ([^\n]+)")
  fail("no file format in objdump's listing")
elseif(NOT CMAKE_MATCH_1 STREQUAL FORMAT)
  fail("file format ${CMAKE_MATCH_1}, expected ${FORMAT}")
endif()

# One pass over the lines: the export directory's header fields, its
# name table, and the imported DLLs.
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(section "")
set(dll_flag FALSE)
set(directory_name "")
set(n_address -1)
set(exported)
set(imports)
foreach(line IN LISTS lines)
  if(line MATCHES "^Characteristics ")
    set(section characteristics)
  elseif(section STREQUAL "characteristics" AND line MATCHES "^[\t ]+DLL$")
    set(dll_flag TRUE)
  elseif(line MATCHES "^The Export Tables")
    set(section exports)
  elseif(section STREQUAL "exports" AND line MATCHES "^Name[\t ]+[0-9a-fA-F]+ (.*)$")
    set(directory_name "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "exports" AND line MATCHES "^[\t ]+Export Address Table[\t ]+([0-9a-fA-F]+)$"
         AND n_address EQUAL -1)
    math(EXPR n_address "0x${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(section STREQUAL "names" AND line MATCHES "^[\t ]+\\[ *[0-9]+\\] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[\t ]*DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    if(NOT section STREQUAL "exports")
      set(section "")
    endif()
  endif()
endforeach()

if(NOT dll_flag)
  fail("not marked as a DLL")
endif()
if(NOT directory_name STREQUAL "patlink.dll")
  fail("export directory named '${directory_name}', expected 'patlink.dll'")
endif()
list(LENGTH exported n_exported)
if(NOT n_address EQUAL n_exported)
  fail("${n_address} exports but ${n_exported} names: some are by ordinal only")
endif()

foreach(name IN LISTS own)
  if(NOT name IN_LIST exported)
    fail("own name ${name} is not exported")
  endif()
  if(name IN_LIST engine)
    fail("${name} is both the library's and the engine's")
  endif()
endforeach()
# The engine's names hosts bind to, whatever else the engine defines.
set(required onig_new onig_search onig_region_clear onig_set_default_syntax
  onig_version onig_free onig_error_code_to_str onigenc_str_bytelen_null
  OnigDefaultSyntax
  OnigEncodingASCII OnigEncodingISO_8859_1 OnigEncodingISO_8859_2
  OnigEncodingISO_8859_3 OnigEncodingISO_8859_4 OnigEncodingISO_8859_5
  OnigEncodingISO_8859_6 OnigEncodingISO_8859_7 OnigEncodingISO_8859_8
  OnigEncodingISO_8859_9 OnigEncodingISO_8859_10 OnigEncodingISO_8859_11
  OnigEncodingISO_8859_13 OnigEncodingISO_8859_14 OnigEncodingISO_8859_15
  OnigEncodingISO_8859_16 OnigEncodingUTF8 OnigEncodingUTF16_BE
  OnigEncodingUTF16_LE OnigEncodingUTF32_BE OnigEncodingUTF32_LE
  OnigEncodingEUC_JP OnigEncodingEUC_TW OnigEncodingEUC_KR OnigEncodingEUC_CN
  OnigEncodingSJIS OnigEncodingKOI8_R OnigEncodingCP1251 OnigEncodingBIG5
  OnigEncodingGB18030
  OnigSyntaxASIS OnigSyntaxPosixBasic OnigSyntaxPosixExtended OnigSyntaxEmacs
  OnigSyntaxGrep OnigSyntaxGnuRegex OnigSyntaxJava OnigSyntaxPerl
  OnigSyntaxPerl_NG OnigSyntaxRuby)
foreach(name IN LISTS required engine)
  if(NOT name IN_LIST exported)
    fail("engine name ${name} is not exported")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(name MATCHES "^_|@")
    fail("decorated export ${name}")
  endif()
  if(NOT name IN_LIST own AND NOT name IN_LIST engine)
    fail("${name} is exported but neither the library's nor the engine's")
  endif()
endforeach()

# Load-time needs.
list(SORT imports)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  fail("imports from '${imports}', expected 'KERNEL32.dll;msvcrt.dll'")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(LENGTH own n_own)
list(LENGTH engine n_engine)
message(STATUS "${DLL}: patlink.dll, imports ${imports}, "
  "${n_exported} exports (${n_own} own, ${n_engine} the engine's)")
