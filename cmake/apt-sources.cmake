# cmake -DOUTPUT=<file.sources> [-DCODENAME=<suite>] -P apt-sources.cmake
#
# Writes a private apt source list (deb822) that reaches Debian's source
# packages the way this machine reaches Debian: for every enabled entry of
# the machine's own apt configuration whose suite is this release's
# (bookworm, bookworm-updates, bookworm-security, ...; or stable, testing,
# unstable), the same URIs, suites and keyring, as deb-src with the
# component main. A mirror, a
# proxy's address or a local archive configured there is used as it is;
# nothing names an archive host here. The files are those apt itself reads
# (Dir::Etc::SourceList and Dir::Etc::SourceParts as apt-config reports
# them, so APT_CONFIG is honoured): one-line .list files and deb822
# .sources files alike.
#
# CODENAME defaults to VERSION_CODENAME of /etc/os-release. Fails, with the
# files it read, when they have no such entry.
cmake_minimum_required(VERSION 3.16)
if(NOT OUTPUT)
  message(FATAL_ERROR "apt-sources.cmake: OUTPUT is not set")
endif()

if(NOT CODENAME AND EXISTS /etc/os-release)
  file(STRINGS /etc/os-release line REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]+)\"?$" "\\1" CODENAME "${line}")
endif()
if(NOT CODENAME)
  message(FATAL_ERROR "This machine's Debian release is unknown (no VERSION_CODENAME in "
    "/etc/os-release), so none of its apt sources can be taken for Debian's.")
endif()

find_program(APT_CONFIG_PROGRAM apt-config)
if(NOT APT_CONFIG_PROGRAM)
  message(FATAL_ERROR "No apt-config: this machine has no apt configuration to take "
    "Debian's package sources from.")
endif()
execute_process(COMMAND ${APT_CONFIG_PROGRAM} shell
    list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d
  OUTPUT_VARIABLE shell RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "apt-config cannot read this machine's apt configuration")
endif()
set(list_file "")
set(parts_dir "")
if(shell MATCHES "list='([^']*)'")
  set(list_file "${CMAKE_MATCH_1}")
endif()
if(shell MATCHES "parts='([^']*)'")
  set(parts_dir "${CMAKE_MATCH_1}")
endif()

set(files)
if(list_file AND EXISTS "${list_file}" AND NOT IS_DIRECTORY "${list_file}")
  list(APPEND files "${list_file}")
endif()
if(parts_dir AND IS_DIRECTORY "${parts_dir}")
  # apt's own rule: *.list and *.sources, in the C locale's order.
  file(GLOB parts LIST_DIRECTORIES false "${parts_dir}/*.list" "${parts_dir}/*.sources")
  list(SORT parts)
  list(APPEND files ${parts})
endif()

# Whether a suite is Debian's for this machine: the release's codename or
# one of its pockets (-updates, -security, -backports, ...), or a suite
# named by its role (stable, testing, unstable or sid, as a machine that
# follows testing or unstable has them), with its pockets. Another
# vendor's suites (nodistro, cloud-sdk-bookworm, ...) are not.
function(debian_suite suite out)
  if(suite MATCHES "^(${CODENAME}|oldstable|stable|testing|unstable|sid)(-[a-z-]+)?$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(stanzas "")
set(seen "")
# add_entry(<uri> <suites> <signed-by lines>): one deb-src stanza for the
# suites that are this release's; the same URI and suite once only.
function(add_entry uri suites signed_by)
  string(REGEX REPLACE "/+$" "" uri "${uri}")
  set(kept)
  foreach(suite IN LISTS suites)
    debian_suite("${suite}" ok)
    if(ok AND NOT "${uri} ${suite}" IN_LIST seen)
      list(APPEND kept "${suite}")
      list(APPEND seen "${uri} ${suite}")
    endif()
  endforeach()
  if(NOT kept)
    return()
  endif()
  list(JOIN kept " " kept)
  set(stanza "Types: deb-src\nURIs: ${uri}\nSuites: ${kept}\nComponents: main\n")
  if(signed_by)
    string(APPEND stanza "Signed-By: ${signed_by}\n")
  endif()
  set(stanzas "${stanzas}${stanza}\n" PARENT_SCOPE)
  set(seen "${seen}" PARENT_SCOPE)
endfunction()

# One-line format: `deb [opt=value ...] uri suite component...`.
function(read_one_line file)
  file(STRINGS "${file}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^(deb|deb-src)[ \t]+(.*)$")
      continue()
    endif()
    set(rest "${CMAKE_MATCH_2}")
    set(signed_by "")
    if(rest MATCHES "^\\[([^]]*)\\][ \t]*(.*)$")
      set(options "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_2}")
      if(options MATCHES "(^|[ \t])signed-by=([^ \t]+)")
        set(signed_by "${CMAKE_MATCH_2}")
      endif()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${rest}")
    list(LENGTH words n)
    if(n LESS 3)
      continue()  # no components: a flat repository, not Debian's layout
    endif()
    list(GET words 0 uri)
    list(GET words 1 suite)
    list(SUBLIST words 2 -1 components)
    if(NOT "main" IN_LIST components)
      continue()
    endif()
    add_entry("${uri}" "${suite}" "${signed_by}")
  endforeach()
  set(stanzas "${stanzas}" PARENT_SCOPE)
  set(seen "${seen}" PARENT_SCOPE)
endfunction()

# deb822: stanzas apart by blank lines, `Field: value`, continuation lines
# indented (an inline Signed-By key, say), comments starting with #.
function(read_deb822 file)
  file(READ "${file}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(APPEND lines "")  # ends the last stanza
  set(fields)
  set(field "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^[ \t]*$")
      if(fields)
        string(TOLOWER "${f_types}" types)
        string(TOLOWER "${f_enabled}" enabled)
        string(REGEX REPLACE "[ \t\n]+" ";" suites "${f_suites}")
        string(REGEX REPLACE "[ \t\n]+" ";" components "${f_components}")
        string(REGEX REPLACE "[ \t\n]+" ";" uris "${f_uris}")
        if(types MATCHES "(^|[ \t])deb(-src)?([ \t]|$)" AND NOT enabled STREQUAL "no"
           AND "main" IN_LIST components)
          foreach(uri IN LISTS uris)
            add_entry("${uri}" "${suites}" "${f_signed-by}")
          endforeach()
        endif()
      endif()
      foreach(name IN LISTS fields)
        unset(f_${name})
      endforeach()
      set(fields)
      set(field "")
    elseif(line MATCHES "^[ \t]" AND field)
      # A continuation line, kept as it is (a key's armour needs its lines).
      string(APPEND f_${field} "\n${line}")
    elseif(line MATCHES "^([A-Za-z0-9-]+):[ \t]*(.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" field)
      string(STRIP "${CMAKE_MATCH_2}" value)
      set(f_${field} "${value}")
      list(APPEND fields ${field})
    endif()
  endforeach()
  set(stanzas "${stanzas}" PARENT_SCOPE)
  set(seen "${seen}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS files)
  if(file MATCHES "\\.sources$")
    read_deb822("${file}")
  else()
    read_one_line("${file}")
  endif()
endforeach()

if(NOT stanzas)
  if(files)
    list(JOIN files ", " read)
  else()
    set(read "none: no ${list_file}, no *.list or *.sources in ${parts_dir}")
  endif()
  message(FATAL_ERROR "This machine's apt configuration has no Debian package source "
    "for ${CODENAME} with the component main (files read: ${read}).")
endif()
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUTPUT}" "${stanzas}")
