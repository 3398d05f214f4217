# The engine for the fuzz build: Debian's own source of Oniguruma, compiled
# with the same sanitizers and coverage instrumentation as the library, so
# that a read past a subject's end inside the engine is reported and the
# fuzzer sees which paths of the engine an input reaches. Without a source
# tree the system's engine is used: faults in our code are still caught,
# reads inside the engine only when they leave mapped memory.
#
# PATLINK_FUZZ_ENGINE_SOURCE: an unpacked `apt-get source libonig` tree.
set(PATLINK_FUZZ_ENGINE_SOURCE "$ENV{PATLINK_FUZZ_ENGINE_SOURCE}" CACHE PATH
    "Oniguruma source tree to build instrumented for fuzzing (empty: the system's)")

if(PATLINK_FUZZ_ENGINE_SOURCE STREQUAL "")
  message(WARNING "PATLINK_FUZZ_ENGINE_SOURCE is not set: fuzzing against the "
                  "system's uninstrumented engine")
  return()
endif()
if(NOT EXISTS "${PATLINK_FUZZ_ENGINE_SOURCE}/src/oniguruma.h")
  message(FATAL_ERROR "${PATLINK_FUZZ_ENGINE_SOURCE} is not an Oniguruma source tree")
endif()

# A function scope keeps these settings away from the rest of the build
# (BUILD_SHARED_LIBS would otherwise turn GoogleTest into shared libraries).
function(patlink_fuzz_engine)
  # Let the normal variables below stand in for the engine's option()s.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS ON)
  # As Debian configures it (--enable-binary-compatible-posix-api).
  set(ENABLE_BINARY_COMPATIBLE_POSIX_API ON)
  set(INSTALL_DOCUMENTATION OFF)
  set(INSTALL_EXAMPLES OFF)
  add_subdirectory(${PATLINK_FUZZ_ENGINE_SOURCE} ${CMAKE_BINARY_DIR}/engine EXCLUDE_FROM_ALL)
endfunction()
patlink_fuzz_engine()
add_library(patlink::engine ALIAS onig)
message(STATUS "Fuzzing against the engine built from ${PATLINK_FUZZ_ENGINE_SOURCE}")
