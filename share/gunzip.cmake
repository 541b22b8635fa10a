# cmake -DIN=file.gz -DOUT=file -P gunzip.cmake: unpacks one gzip file.
execute_process(COMMAND gzip -dc "${IN}" OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "cannot unpack ${IN}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
