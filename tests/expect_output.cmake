# Runs COMMAND, which must succeed and print something that PATTERN matches.
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE output ECHO_OUTPUT_VARIABLE COMMAND_ERROR_IS_FATAL ANY)
if(NOT output MATCHES "${PATTERN}")
  message(FATAL_ERROR "The output does not match ${PATTERN}")
endif()
