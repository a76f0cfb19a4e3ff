# Holds the core's layering, run as a test: the command-line program loads no
# windowing library, and no core source includes a header of the windows.
#   cmake -DPROGRAM=<zarionctl> -DSOURCE_DIR=<src> -P CheckCoreLayer.cmake
if(NOT PROGRAM OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DPROGRAM=... -DSOURCE_DIR=... -P CheckCoreLayer.cmake")
endif()

set(failures "")

execute_process(COMMAND ldd "${PROGRAM}" OUTPUT_VARIABLE libraries RESULT_VARIABLE lddResult)
if(NOT lddResult EQUAL 0)
  string(APPEND failures "ldd could not read ${PROGRAM}\n")
endif()
foreach(library libQt5Widgets libQt5Gui libQt5PrintSupport libqwt)
  if(libraries MATCHES "${library}")
    string(APPEND failures "${PROGRAM} loads ${library}\n")
  endif()
endforeach()

set(guiDirectories shell monitor archive settings update healthview historyview help)
string(JOIN "|" guiPattern ${guiDirectories})
foreach(coreDirectory link documents health history ctl)
  file(GLOB_RECURSE coreFiles "${SOURCE_DIR}/${coreDirectory}/*.h" "${SOURCE_DIR}/${coreDirectory}/*.cpp")
  foreach(coreFile ${coreFiles})
    file(STRINGS "${coreFile}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${guiPattern})/")
    foreach(include ${includes})
      string(APPEND failures "${coreFile}: ${include}\n")
    endforeach()
    file(STRINGS "${coreFile}" qtGui REGEX "^[ \t]*#[ \t]*include[ \t]*<(QtGui|QtWidgets|QtPrintSupport)")
    foreach(include ${qtGui})
      string(APPEND failures "${coreFile}: ${include}\n")
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The core is not free of the windows:\n${failures}")
endif()
message(STATUS "zarionctl loads no windowing library; the core includes nothing of the windows")
