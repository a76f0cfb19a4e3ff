# Writes one CTest entry per test function of a Qt Test program, as the program itself
# lists them (-functions), so that a parallel run shares a long program's functions
# among the cores. Run after each build of the program.
# Arguments: PROGRAM, NAME, OUTPUT, WORKDIR, COST.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed: ${result}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function")
endif()
set(entries "")
foreach(function ${functions})
  string(REPLACE "()" "" function "${function}")
  set(entry "${NAME}.${function}")
  string(APPEND entries
    "add_test(\"${entry}\" \"${PROGRAM}\" \"${function}\")\n"
    "set_tests_properties(\"${entry}\" PROPERTIES ENVIRONMENT \"\${ZARION_FUNCTION_ENVIRONMENT}\""
    " TIMEOUT 600 WORKING_DIRECTORY \"${WORKDIR}\" COST ${COST} LABELS \"${NAME}\")\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${entries}")
# An unchanged list keeps its time stamp, so that CTest's own files stay as they are.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
