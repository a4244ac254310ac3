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

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

# The export name table: lines "\t[   n] +base[   n] 0000 Name" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\][^\n]*" rows "${table}")
set(names)
foreach(row ${rows})
  string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${row}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports\n  ${names}\nexpected\n  ${expected}")
endif()
message(STATUS "${DLL}: 13 undecorated exports")

# A host linked through the import library imports the same plain names.
execute_process(COMMAND ${OBJDUMP} -p ${HOST} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${HOST}")
endif()
string(FIND "${dump}" "DLL Name: Zantro.dll" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HOST} does not import Zantro.dll")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX REPLACE "\n\n.*" "" table "${table}")
string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+  [^\n]+" rows "${table}")
set(names)
foreach(row ${rows})
  string(REGEX REPLACE ".*  ([^ ]+)$" "\\1" name "${row}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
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
