# cmake -DSCRIPT=<cmake/apt-sources.cmake> -DWORK=<scratch dir>
#       (-DCASE=<dir> -DEXPECTED=<file> | -DCASE=none | -DFETCH=<source package>)
#       -P check.cmake
#
# Runs the apt source list generator under a fake apt configuration
# (APT_CONFIG) whose source files are CASE's sources.list and
# sources.list.d/, and compares what it writes with EXPECTED. CASE=none:
# a configuration without any source file, where it must fail and say so.
# FETCH: the machine's own Debian sources written out in the other layout
# (deb822 <-> one-line), then the generated list used to download the
# package's source, as the engine's is fetched.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run_generator config codename out_var rc_var)
  set(codename_arg)
  if(codename)
    set(codename_arg -DCODENAME=${codename})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env APT_CONFIG=${config}
      ${CMAKE_COMMAND} -DOUTPUT=${WORK}/out.sources ${codename_arg} -P ${SCRIPT}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  set(${out_var} "${out}${err}" PARENT_SCOPE)
  set(${rc_var} ${rc} PARENT_SCOPE)
endfunction()

function(write_config dir)
  file(WRITE "${WORK}/apt.conf"
    "Dir::Etc::SourceList \"${dir}/sources.list\";\n"
    "Dir::Etc::SourceParts \"${dir}/sources.list.d\";\n")
endfunction()

if(FETCH)
  # What the machine has, read through its real configuration.
  execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${WORK}/machine.sources -P ${SCRIPT}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "this machine has no Debian sources to fetch from")
  endif()
  execute_process(COMMAND apt-config shell parts Dir::Etc::SourceParts/d
    OUTPUT_VARIABLE shell)
  string(REGEX MATCH "'([^']*)'" parts "${shell}")
  file(GLOB deb822 "${CMAKE_MATCH_1}/*.sources")
  # The same entries in the other layout from the one the machine uses.
  file(STRINGS "${WORK}/machine.sources" lines)
  set(fake "${WORK}/fake")
  file(MAKE_DIRECTORY "${fake}/sources.list.d")
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^URIs: (.*)")
      set(uri "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Suites: (.*)")
      set(suites "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Signed-By: (/.*)")
      set(key "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
      if(deb822)
        string(REPLACE " " ";" suites "${suites}")
        foreach(suite IN LISTS suites)
          if(key)
            string(APPEND text "deb [signed-by=${key}] ${uri} ${suite} main\n")
          else()
            string(APPEND text "deb ${uri} ${suite} main\n")
          endif()
        endforeach()
      else()
        string(APPEND text "Types: deb\nURIs: ${uri}\nSuites: ${suites}\nComponents: main\n")
        if(key)
          string(APPEND text "Signed-By: ${key}\n")
        endif()
        string(APPEND text "\n")
      endif()
      set(uri "")
      set(suites "")
      set(key "")
    endif()
  endforeach()
  if(deb822)
    file(WRITE "${fake}/sources.list" "${text}")
  else()
    file(WRITE "${fake}/sources.list.d/debian.sources" "${text}")
  endif()
  write_config("${fake}")
  run_generator("${WORK}/apt.conf" "" out rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the generator failed on the other layout:\n${out}")
  endif()
  file(MAKE_DIRECTORY "${WORK}/apt/lists/partial" "${WORK}/apt/cache/archives/partial"
    "${WORK}/download")
  execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(apt apt-get -qq -o Dir::Etc::SourceList=${WORK}/out.sources
    -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists=${WORK}/apt/lists
    -o Dir::Cache=${WORK}/apt/cache -o Debug::NoLocking=1 -o APT::Sandbox::User=${user})
  execute_process(COMMAND ${apt} update RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND ${apt} source --download-only ${FETCH}
      WORKING_DIRECTORY "${WORK}/download" RESULT_VARIABLE rc)
  endif()
  file(GLOB dsc "${WORK}/download/*.dsc")
  if(NOT rc EQUAL 0 OR NOT dsc)
    message(FATAL_ERROR "no source of ${FETCH} through ${WORK}/out.sources")
  endif()
  message(STATUS "fetched ${dsc} through:\n${text}")
  return()
endif()

if(CASE STREQUAL "none")
  write_config("${WORK}/nothing")
  run_generator("${WORK}/apt.conf" bookworm out rc)
  if(rc EQUAL 0 OR EXISTS "${WORK}/out.sources")
    message(FATAL_ERROR "the generator succeeded without any source file")
  endif()
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  if(NOT out MATCHES "has no Debian package source for bookworm")
    message(FATAL_ERROR "the generator failed without saying why:\n${out}")
  endif()
  return()
endif()

write_config("${CASE}")
run_generator("${WORK}/apt.conf" bookworm out rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed:\n${out}")
endif()
file(READ "${WORK}/out.sources" got)
file(READ "${EXPECTED}" expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "generated:\n${got}\nexpected:\n${expected}")
endif()
