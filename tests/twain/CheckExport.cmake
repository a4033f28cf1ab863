# cmake -DOBJDUMP=... -DLIBRARY=x.dll -DEXPORT=name -P CheckExport.cmake: fails unless the DLL
# exports EXPORT by that plain name (objdump -p lists each as "[   0] DS_Entry").
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${LIBRARY}")
endif()
if(NOT table MATCHES "\\] ${EXPORT}\n")
    string(REGEX MATCH "\\] (${EXPORT}[^\n]*)" _ "${table}")
    message(FATAL_ERROR "${LIBRARY} does not export ${EXPORT} by that name"
                        " (${CMAKE_MATCH_1}): no manager would find it")
endif()
