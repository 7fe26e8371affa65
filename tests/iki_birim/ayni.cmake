# Runs the two link orders and fails unless they print the same, non-empty text.
execute_process(COMMAND ${ILK} OUTPUT_VARIABLE ilk RESULT_VARIABLE r1)
execute_process(COMMAND ${IKINCI} OUTPUT_VARIABLE ikinci RESULT_VARIABLE r2)
message("${ILK}:\n${ilk}${IKINCI}:\n${ikinci}")
if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0 OR ilk STREQUAL "" OR NOT ilk STREQUAL ikinci)
  message(FATAL_ERROR "the two link orders read the type differently")
endif()
