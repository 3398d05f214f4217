# The Windows zip: patlink-<version>-<platform>.zip, with the DLL, its
# import library, the headers, the licence texts and a README for Windows
# hosts, all in one folder of the zip's own name, and a SHA-256 file beside
# it (sha256sum's format). Built with the library (target patlink-zip) into
# the build tree's top directory; tools/release collects it.
#
# <platform> is the preset's name: windows-x86 for 32-bit, windows-x64 for
# 64-bit builds.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PATLINK_ZIP_PLATFORM windows-x64)
else()
  set(PATLINK_ZIP_PLATFORM windows-x86)
endif()
set(PATLINK_ZIP_NAME patlink-${PROJECT_VERSION}-${PATLINK_ZIP_PLATFORM})
set(PATLINK_ZIP ${PROJECT_BINARY_DIR}/${PATLINK_ZIP_NAME}.zip)

# The engine is inside the DLL, so its licence goes with it.
set(_zip_engine_copying "${PATLINK_ENGINE_COPYING}")
if(NOT _zip_engine_copying AND PATLINK_ENGINE_TARGET AND TARGET ${PATLINK_ENGINE_TARGET})
  get_target_property(_zip_engine_dir ${PATLINK_ENGINE_TARGET} SOURCE_DIR)
  set(_zip_engine_copying "${_zip_engine_dir}/COPYING")
endif()
if(NOT EXISTS "${_zip_engine_copying}")
  message(WARNING "No licence text of the engine found: no Windows zip")
  set(PATLINK_ZIP "")
  return()
endif()

set(_zip_headers ${PROJECT_SOURCE_DIR}/src/patlink.h)
if(EXISTS ${PROJECT_SOURCE_DIR}/src/patlink_ffi.h)
  list(APPEND _zip_headers ${PROJECT_SOURCE_DIR}/src/patlink_ffi.h)
endif()
set(_zip_readme ${PROJECT_SOURCE_DIR}/cmake/zip-README.txt.in)
set(_zip_script ${PROJECT_SOURCE_DIR}/cmake/make-zip.cmake)
list(JOIN _zip_headers "|" _zip_header_arg)
add_custom_command(OUTPUT ${PATLINK_ZIP} ${PATLINK_ZIP}.sha256
  COMMAND ${CMAKE_COMMAND}
    -DNAME=${PATLINK_ZIP_NAME} -DOUT_DIR=${PROJECT_BINARY_DIR}
    -DWORK=${PROJECT_BINARY_DIR}/zip
    -DDLL=$<TARGET_FILE:patlink> -DSTRIP=${CMAKE_STRIP} -DIMPLIB=$<TARGET_LINKER_FILE:patlink>
    "-DHEADERS=${_zip_header_arg}"
    -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DENGINE_LICENSE=${_zip_engine_copying}
    -DREADME=${_zip_readme} -DVERSION=${PROJECT_VERSION}
    -DPLATFORM=${PATLINK_ZIP_PLATFORM} "-DENGINE_VERSION=${PATLINK_ENGINE_VERSION}"
    -P ${_zip_script}
  DEPENDS patlink ${_zip_headers} ${_zip_readme} ${_zip_script}
    ${PROJECT_SOURCE_DIR}/LICENSE ${_zip_engine_copying}
  COMMENT "Packing ${PATLINK_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(patlink-zip ALL DEPENDS ${PATLINK_ZIP} ${PATLINK_ZIP}.sha256)
