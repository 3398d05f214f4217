# Runs the Ruby example and checks its answers.
#   cmake -DRUBY=<ruby> -DLIBRARY=<libpatlink.so.3> -P check.cmake
execute_process(COMMAND ${RUBY} ${CMAKE_CURRENT_LIST_DIR}/search.rb ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Ruby host exited with ${rc}")
endif()
set(expected
  "\na\\(b: end pattern with unmatched parenthesis\n"
  "\nmatch at 12: \\[\\[12, 19\\], \\[12, 16\\], \\[17, 19\\]\\]\n"
  "\nnames: year=1 month=2\n"
  "\nmalformed subject: -400\n"
  "\nevery match: 2026-12 2026-12 2026-12\n")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()
