# Drives the consumer tests: installs the build into a scratch prefix, then
# builds and runs programs that find patlink there the way a user's would.
#
#   cmake -DSTEP=install|cmake|pkgconfig -DBUILD_DIR=... -DPREFIX=...
#         -DWORK_DIR=... -DPROGRAMS=<program,...> [-DCONFIG=...] [compiler settings]
#         -P run.cmake
cmake_minimum_required(VERSION 3.19)  # file(REAL_PATH)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(here ${CMAKE_CURRENT_LIST_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}")
  endif()
endfunction()

# The installed version file, asked the way find_package() asks it.
function(expect_version_answer requested compatible)
  string(REGEX MATCHALL "[0-9]+" parts "${requested}")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  set(PACKAGE_FIND_VERSION "${requested}")
  set(CMAKE_SIZEOF_VOID_P ${SIZEOF_VOID_P})
  include(${PREFIX}/${LIBDIR}/cmake/patlink/patlinkConfigVersion.cmake)
  if((PACKAGE_VERSION_COMPATIBLE AND NOT compatible) OR
     (NOT PACKAGE_VERSION_COMPATIBLE AND compatible) OR PACKAGE_VERSION_UNSUITABLE)
    message(FATAL_ERROR "version ${PACKAGE_VERSION} asked for ${requested}: "
      "compatible=${PACKAGE_VERSION_COMPATIBLE} unsuitable=${PACKAGE_VERSION_UNSUITABLE}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --config ${CONFIG})

elseif(STEP STREQUAL "cmake")
  expect_version_answer(3 TRUE)
  expect_version_answer(3.0 TRUE)
  expect_version_answer(2 FALSE)
  expect_version_answer(4 FALSE)
  expect_version_answer(3.1 FALSE)

  file(REMOVE_RECURSE ${WORK_DIR})
  set(args -S ${here}/cmake -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}")
  if(TOOLCHAIN_FILE)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  run(${CMAKE_COMMAND} ${args})
  # It must be this prefix's package, not one installed elsewhere.
  file(STRINGS ${WORK_DIR}/CMakeCache.txt found REGEX "^patlink_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH "${PREFIX}/${LIBDIR}/cmake/patlink" expected)
  file(REAL_PATH "${found}" found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found patlink in ${found}, not in ${expected}")
  endif()
  foreach(program IN LISTS PROGRAMS)
    run(${CMAKE_COMMAND} --build ${WORK_DIR} --target ${program})
    run(${WORK_DIR}/${program})
  endforeach()

elseif(STEP STREQUAL "pkgconfig")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${MAKE} -C ${WORK_DIR} -f ${here}/pkgconfig/Makefile
    PKG_CONFIG=${PKG_CONFIG} CC=${C_COMPILER} "CFLAGS=${C_FLAGS}" ${PROGRAMS})
  # Nothing tells the program where the library is: the loader's path does.
  set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
  foreach(program IN LISTS PROGRAMS)
    run(${WORK_DIR}/${program})
  endforeach()

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
