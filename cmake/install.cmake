# Install rules, the pkg-config file, the CMake package and the Debian
# packages. Two components: `runtime` (what a host loads) and `dev` (what
# a program that links the library needs on top of it).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PATLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/patlink)

# On Windows the DLL goes to bin/ (RUNTIME), its import library to lib/.
install(TARGETS patlink EXPORT patlinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/patlink.h ${PROJECT_SOURCE_DIR}/src/patlink_ffi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# --- pkg-config --------------------------------------------------------------
# Written at install time, so that `prefix` is where the files actually go
# (`cmake --install --prefix`, and /usr in the packages, which therefore
# install through DESTDIR).
# Where the engine is linked into the library (the Windows DLL), a program
# needs nothing of it, not even its .pc file, so nothing is required then.
if(WIN32)
  set(PATLINK_PC_REQUIRES_PRIVATE "" CACHE STRING "Requires.private of patlink.pc")
else()
  set(PATLINK_PC_REQUIRES_PRIVATE "oniguruma" CACHE STRING "Requires.private of patlink.pc")
endif()
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(_patlink_pc_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(_patlink_pc_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
install(CODE "
  set(PATLINK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PATLINK_PC_LIBDIR [==[${_patlink_pc_LIBDIR}]==])
  set(PATLINK_PC_INCLUDEDIR [==[${_patlink_pc_INCLUDEDIR}]==])
  set(PATLINK_PC_REQUIRES_PRIVATE \"${PATLINK_PC_REQUIRES_PRIVATE}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(_pc \"${CMAKE_INSTALL_LIBDIR}/pkgconfig/patlink.pc\")
  if(NOT IS_ABSOLUTE \"\${_pc}\")
    set(_pc \"\${CMAKE_INSTALL_PREFIX}/\${_pc}\")
  endif()
  set(_pc \"\$ENV{DESTDIR}\${_pc}\")
  message(STATUS \"Installing: \${_pc}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/patlink.pc.in\" \"\${_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_pc}\")
" COMPONENT dev)

# --- CMake package: find_package(patlink 3) -> patlink::patlink -------------
# The header does not include the engine's, and the library carries its own
# link to the engine, so the package needs no find_dependency().
install(EXPORT patlinkTargets NAMESPACE patlink::
  DESTINATION ${PATLINK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/patlinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/patlinkConfig.cmake
  INSTALL_DESTINATION ${PATLINK_CMAKE_DIR})
# SameMajorVersion: the major number is the soname's.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/patlinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/patlinkConfig.cmake
  ${PROJECT_BINARY_DIR}/patlinkConfigVersion.cmake
  DESTINATION ${PATLINK_CMAKE_DIR} COMPONENT dev)

# --- Debian packages: cpack -G DEB -------------------------------------------
# libpatlink3 (the library) and libpatlink-dev (header, .pc, CMake files),
# named and split as Debian names and splits libraries.
set(CPACK_PACKAGE_NAME patlink)
set(CPACK_PACKAGE_VENDOR "patlink")
set(CPACK_PACKAGE_CONTACT "patlink developers <patlink@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Oniguruma regular expressions behind a flat C interface for FFI hosts")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg names the machine's architecture; a -m32 build on x86-64 is i386.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpatlink3)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps (dpkg-dev) finds the versioned libc6 and libonig5 the
# library needs, and with readelf a shlibs file is written, as for any
# Debian library; CPack needs `file` for both. Without them the
# dependencies are named by hand.
find_program(PATLINK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PATLINK_FILE file)
find_program(PATLINK_READELF NAMES readelf ${CMAKE_READELF})
if(PATLINK_DPKG_SHLIBDEPS AND PATLINK_FILE AND PATLINK_READELF)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libonig5 (>= 6.9)")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpatlink-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# patlink.pc requires oniguruma.pc.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libonig-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Oniguruma regular expressions behind a flat C interface for FFI hosts")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Oniguruma regular expressions behind a flat C interface - development files")
include(CPack)
