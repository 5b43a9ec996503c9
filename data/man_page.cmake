# Writes the slowlens-cli(1) man page: the template IN with the sections that
# the program CLI prints for --manual-sections in place of its marker.
execute_process(COMMAND ${CLI} --manual-sections OUTPUT_VARIABLE sections
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --manual-sections failed (${status})")
endif()
file(READ ${IN} page)
string(REPLACE "@GENERATED_SECTIONS@\n" "${sections}" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
