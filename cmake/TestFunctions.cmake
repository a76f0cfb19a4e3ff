# Writes one CTest entry per test function of a Qt Test program, as the program itself
# lists them (-functions), so that a parallel run shares a long program's functions
# among the cores. Run after each build of the program.
# A function named in ROWS (comma-separated) gets one entry per data row instead
# (tst_x.function:row), for a function whose rows each wait a long while.
# Arguments: PROGRAM, NAME, OUTPUT, WORKDIR, COST, ROWS.
cmake_minimum_required(VERSION 3.16)
set(ENV{QT_QPA_PLATFORM} offscreen)
# A sanitized build's leak report at the program's end says nothing about its list.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${PROGRAM}" -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function (${result})")
endif()
string(REPLACE "," ";" rowFunctions "${ROWS}")
set(tagLines "")
if(rowFunctions)
  execute_process(COMMAND "${PROGRAM}" -datatags
    OUTPUT_VARIABLE tagListing RESULT_VARIABLE result TIMEOUT 120)
  string(REPLACE ";" "," tagListing "${tagListing}")
  string(REPLACE "\n" ";" tagLines "${tagListing}")
endif()

set(entries "")
macro(add_entry entry selector)
  string(APPEND entries
    "add_test(\"${entry}\" \"${PROGRAM}\" \"${selector}\")\n"
    "set_tests_properties(\"${entry}\" PROPERTIES ENVIRONMENT \"\${ZARION_FUNCTION_ENVIRONMENT}\""
    " TIMEOUT 600 WORKING_DIRECTORY \"${WORKDIR}\" COST ${COST} LABELS \"${NAME}\")\n")
endmacro()
foreach(function ${functions})
  string(REPLACE "()" "" function "${function}")
  set(rows "")
  if(function IN_LIST rowFunctions)
    foreach(line ${tagLines})
      # "Class function row", the row's name as the test gives it.
      if(line MATCHES "^[^ ]+ ${function} ([^\"\\$,]+)$")
        list(APPEND rows "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  if(rows)
    foreach(row ${rows})
      add_entry("${NAME}.${function}:${row}" "${function}:${row}")
    endforeach()
  else()
    add_entry("${NAME}.${function}" "${function}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${entries}")
# An unchanged list keeps its time stamp, so that CTest's own files stay as they are.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
