# Runs COMMAND (a list) and passes only when it fails and its output matches
# EXPECT: cmake -DCOMMAND=... -DEXPECT=... -P expect_failure.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}exit: ${result}")
if(result STREQUAL "0")
  message(FATAL_ERROR "expected a failure, the run passed")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "expected output matching '${EXPECT}' (exit: ${result})")
endif()
