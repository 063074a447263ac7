# Runs the database builder only when the program folder has no database yet.
if(EXISTS "${DB_FILE}")
  return()
endif()
execute_process(COMMAND "${BUILDER}" "${DB_FILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qira1-dbbuild failed (${rc})")
endif()
