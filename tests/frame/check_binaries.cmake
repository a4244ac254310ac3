# Checks the built binaries with the target toolchain's objdump (no Wine):
#   Zantro.dll exports exactly the thirteen undecorated names, and both
#   Zantro.dll and Tandemark.exe carry a version resource (a resource
#   directory with an RT_VERSION entry, type 16).
#   A C host linked with the import library imports the same plain names.
# Run as: cmake -DOBJDUMP=... -DDLL=... -DEXE=... -DHOST=... -P check_binaries.cmake

set(expected
  Zantro_CheckAccumulator Zantro_CheckMoveDisc Zantro_CheckPrinting
  Zantro_CheckValidPrint Zantro_End Zantro_GetRoboStatus Zantro_Init
  Zantro_JobBeginsOrEnds Zantro_Movements Zantro_Options
  Zantro_PostMoveAndPrint Zantro_PostMoveDisc Zantro_Services)

# Sorted names from the rows of one table of "objdump -p": the table starts at
# the text MARKER, ends at the first empty line when STOP_AT_BLANK, its rows
# match ROW and the name is the last field after SEP.
function(table_names file marker stop_at_blank row sep out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(FIND "${dump}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} has no \"${marker}\"")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 table)
  if(stop_at_blank)
    string(REGEX REPLACE "\n\n.*" "" table "${table}")
  endif()
  string(REGEX MATCHALL "${row}" rows "${table}")
  set(names)
  foreach(r ${rows})
    string(REGEX REPLACE ".*${sep}([^ ]+)$" "\\1" name "${r}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The export name table: rows "\t[   n] +base[   n] 0000 Name".
table_names(${DLL} "[Ordinal/Name Pointer] Table" FALSE "\n\t\\[ *[0-9]+\\][^\n]*" " " names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports\n  ${names}\nexpected\n  ${expected}")
endif()
message(STATUS "${DLL}: 13 undecorated exports")

# A host linked through the import library imports the same plain names.
table_names(${HOST} "DLL Name: Zantro.dll" TRUE "\n\t[0-9a-f]+\t +[0-9]+  [^\n]+" "  " names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${HOST} imports\n  ${names}\nexpected\n  ${expected}")
endif()
message(STATUS "${HOST}: imports the 13 plain names")

foreach(file ${DLL} ${EXE})
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  if(NOT dump MATCHES "The \\.rsrc Resource Directory section")
    message(FATAL_ERROR "${file} has no resources")
  endif()
  if(NOT dump MATCHES "\n[0-9a-f]+   Entry: ID: 0x000010,")
    message(FATAL_ERROR "${file} has no version resource")
  endif()
  message(STATUS "${file}: version resource present")
endforeach()
