# Chooses the Oniguruma the library links against and names it
# patlink::engine. PATLINK_ENGINE picks where it comes from:
#
#   system   pkg-config's oniguruma (Debian's libonig-dev), linked as a
#            shared library. The default.
#   library  one engine library file named by PATLINK_ENGINE_LIBRARY, with
#            the header from PATLINK_ENGINE_INCLUDE_DIR (found if unset).
#            For Debian's i386 libonig.so.5 beside the amd64 headers:
#            libonig-dev:i386 cannot be installed next to libonig-dev.
#   source   Debian's source package of the engine, built here by its own
#            CMake as a static library and linked in whole. The source tree
#            is PATLINK_ENGINE_SOURCE; left empty, `apt-get source libonig`
#            fetches it into the build tree at configure time (needs a
#            deb-src entry for Debian's archive). Used for the DLL, which
#            then exports the engine's names itself: PATLINK_ENGINE_ARCHIVE
#            is the static library, for the export list.
if(TARGET patlink::engine)
  return()
endif()

set(PATLINK_ENGINE system CACHE STRING "Where the engine comes from: system, library or source")
set_property(CACHE PATLINK_ENGINE PROPERTY STRINGS system library source)
set(PATLINK_ENGINE_SHARED TRUE)

if(PATLINK_ENGINE STREQUAL "system")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma>=6.9)
  add_library(patlink::engine INTERFACE IMPORTED)
  target_link_libraries(patlink::engine INTERFACE PkgConfig::ONIG)

elseif(PATLINK_ENGINE STREQUAL "library")
  set(PATLINK_ENGINE_LIBRARY "" CACHE FILEPATH "The engine library file to link")
  set(PATLINK_ENGINE_INCLUDE_DIR "" CACHE PATH "Directory of oniguruma.h")
  if(NOT EXISTS "${PATLINK_ENGINE_LIBRARY}")
    message(FATAL_ERROR "PATLINK_ENGINE_LIBRARY: no engine library at '${PATLINK_ENGINE_LIBRARY}'")
  endif()
  if(NOT PATLINK_ENGINE_INCLUDE_DIR)
    find_path(PATLINK_ENGINE_HEADER_DIR oniguruma.h REQUIRED)
    set(PATLINK_ENGINE_INCLUDE_DIR "${PATLINK_ENGINE_HEADER_DIR}")
  endif()
  # UNKNOWN: linked by its path, so the library records the file's own
  # soname (libonig.so.5) as its need.
  add_library(patlink::engine UNKNOWN IMPORTED)
  set_target_properties(patlink::engine PROPERTIES
    IMPORTED_LOCATION "${PATLINK_ENGINE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PATLINK_ENGINE_INCLUDE_DIR}")

elseif(PATLINK_ENGINE STREQUAL "source")
  set(PATLINK_ENGINE_SHARED FALSE)
  set(PATLINK_ENGINE_SOURCE "" CACHE PATH
    "Unpacked source of Debian's libonig (empty: fetch it into the build tree)")
  set(_engine_source "${PATLINK_ENGINE_SOURCE}")
  if(NOT _engine_source)
    set(_fetch_dir "${CMAKE_BINARY_DIR}/engine-source")
    file(GLOB _found LIST_DIRECTORIES true "${_fetch_dir}/libonig-*/CMakeLists.txt")
    if(NOT _found)
      find_program(APT_GET apt-get REQUIRED)
      file(MAKE_DIRECTORY "${_fetch_dir}")
      message(STATUS "Fetching Debian's source of the engine into ${_fetch_dir}")
      execute_process(COMMAND ${APT_GET} source -qq libonig
        WORKING_DIRECTORY "${_fetch_dir}"
        RESULT_VARIABLE _rc)
      file(GLOB _found LIST_DIRECTORIES true "${_fetch_dir}/libonig-*/CMakeLists.txt")
      if(NOT _rc EQUAL 0 OR NOT _found)
        message(FATAL_ERROR
          "`apt-get source libonig` failed: it needs dpkg-dev and a deb-src entry "
          "for Debian's archive (tools/test.d/30-windows-x86.sh adds one), or set "
          "PATLINK_ENGINE_SOURCE to an unpacked source tree.")
      endif()
    endif()
    list(GET _found 0 _found)
    get_filename_component(_engine_source "${_found}" DIRECTORY)
  endif()
  if(NOT EXISTS "${_engine_source}/src/oniguruma.h")
    message(FATAL_ERROR "PATLINK_ENGINE_SOURCE: no engine source at '${_engine_source}'")
  endif()
  message(STATUS "Engine from source: ${_engine_source}")

  # The engine's own build, configured as Debian configures its package
  # (with the binary-compatible POSIX interface), but static.
  # Its CMakeLists predates option() honouring plain variables.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(ENABLE_POSIX_API ON)
  set(ENABLE_BINARY_COMPATIBLE_POSIX_API ON)
  set(INSTALL_DOCUMENTATION OFF)
  set(INSTALL_EXAMPLES OFF)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_subdirectory("${_engine_source}" "${CMAKE_BINARY_DIR}/engine" EXCLUDE_FROM_ALL)
  unset(BUILD_SHARED_LIBS)
  unset(CMAKE_POLICY_DEFAULT_CMP0077)
  # Its warnings are upstream's to look at; here they only bury ours.
  target_compile_options(onig PRIVATE -w)

  # The archive goes in whole: its names are exported by the library, so
  # every member must be there, not only those the library calls.
  add_library(patlink_engine INTERFACE)
  target_include_directories(patlink_engine INTERFACE "${_engine_source}/src")
  target_compile_definitions(patlink_engine INTERFACE ONIG_STATIC)
  target_link_libraries(patlink_engine INTERFACE
    -Wl,--whole-archive onig -Wl,--no-whole-archive)
  add_library(patlink::engine ALIAS patlink_engine)
  set(PATLINK_ENGINE_ARCHIVE "$<TARGET_FILE:onig>")
  set(PATLINK_ENGINE_TARGET onig)

else()
  message(FATAL_ERROR "PATLINK_ENGINE must be system, library or source, not '${PATLINK_ENGINE}'")
endif()
