# The program users run carries no test seams.
add_test(NAME program_carries_no_seams
  COMMAND ${CMAKE_COMMAND} -DSHIPPED=$<TARGET_FILE:zelvaro> -DSEAMED=$<TARGET_FILE:zelvaro_seamed>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/no_seams.cmake)
