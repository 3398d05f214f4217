# Finds the Oniguruma the library links against and names it patlink::engine.
if(TARGET patlink::engine)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma>=6.9)
add_library(patlink::engine INTERFACE IMPORTED)
target_link_libraries(patlink::engine INTERFACE PkgConfig::ONIG)
