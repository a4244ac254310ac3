# Checks that each of FILES imports only DLLs of the system (or our own
# Zantro.dll), read from the import tables with the target toolchain's objdump:
#   cmake -DOBJDUMP=... "-DFILES=a.dll;b.exe" -P check_imports.cmake
# A MinGW runtime DLL (libgcc, libstdc++, libwinpthread) or any other DLL
# that a Windows machine does not have fails the check.
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  kernel32.dll user32.dll gdi32.dll advapi32.dll winspool.drv ole32.dll
  oleaut32.dll comdlg32.dll comctl32.dll shell32.dll ws2_32.dll msvcrt.dll
  version.dll shlwapi.dll ucrtbase.dll)

if(NOT FILES)
  message(FATAL_ERROR "no FILES given")
endif()
foreach(file ${FILES})
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "\n\tDLL Name: [^\n]+" rows "${dump}")
  set(names)
  foreach(r ${rows})
    string(REGEX REPLACE "\n\tDLL Name: ([^\n]+)" "\\1" name "${r}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  # Every program imports from kernel32: without it the table was not read.
  if(NOT "kernel32.dll" IN_LIST names)
    message(FATAL_ERROR "${file}: no import of kernel32.dll found in\n  ${names}")
  endif()
  set(bad)
  foreach(name ${names})
    if(name IN_LIST system_dlls OR name MATCHES "^api-ms-win-.*\\.dll$" OR name STREQUAL "zantro.dll")
      continue()
    endif()
    list(APPEND bad ${name})
  endforeach()
  if(bad)
    message(FATAL_ERROR "${file} imports DLLs that are not the system's: ${bad}\n(all: ${names})")
  endif()
  message(STATUS "${file}: imports ${names}")
endforeach()
