# Install rules, the pkg-config file, the CMake package and the Windows
# zip. Two components: `runtime` (what a host loads) and `dev` (what
# a program that links the library needs on top of it).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PATLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/patlink)

# With the embedded engine, the engine's header goes beside patlink.h, in
# its own directory (include/patlink/oniguruma.h) so that it cannot clash
# with a system engine's: programs that call the engine's functions through
# the library use the header of the engine the library carries.
set(PATLINK_INCLUDE_DIRS ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT PATLINK_ENGINE_SHARED)
  list(APPEND PATLINK_INCLUDE_DIRS ${CMAKE_INSTALL_INCLUDEDIR}/patlink)
endif()

# On Windows the DLL goes to bin/ (RUNTIME), its import library to lib/.
install(TARGETS patlink EXPORT patlinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${PATLINK_INCLUDE_DIRS})
install(FILES ${PROJECT_SOURCE_DIR}/src/patlink.h ${PROJECT_SOURCE_DIR}/src/patlink_ffi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(NOT PATLINK_ENGINE_SHARED)
  install(FILES ${PATLINK_ENGINE_HEADER}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/patlink COMPONENT dev)
endif()

# --- pkg-config --------------------------------------------------------------
# Written at install time, so that `prefix` is where the files actually go
# (`cmake --install --prefix`, and /usr in the packages, which therefore
# install through DESTDIR).
# Where the engine is linked into the library (the default), a program
# needs nothing of it, not even its .pc file, so nothing is required then.
if(PATLINK_ENGINE_SHARED)
  set(PATLINK_PC_REQUIRES_PRIVATE "oniguruma")
else()
  set(PATLINK_PC_REQUIRES_PRIVATE "")
endif()
if(PATLINK_ENGINE_SHARED)
  set(PATLINK_PC_ENGINE_CFLAGS "")
else()
  set(PATLINK_PC_ENGINE_CFLAGS " -I\${includedir}/patlink")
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
  set(PATLINK_PC_ENGINE_CFLAGS [==[${PATLINK_PC_ENGINE_CFLAGS}]==])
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

# --- Release packages --------------------------------------------------------
# The Debian packages come from debian/ (dpkg-buildpackage, which installs
# with prefix /usr and the multiarch library directory); the Windows zip
# from zip.cmake. tools/release builds both.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/zip.cmake)
endif()
