# Source list of the print file code, shared by the library target below and
# by the fuzz targets (tests/fuzz), which build the same sources with coverage.
set(ZANTRO_PRINTFILE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZANTRO_PRINTFILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_file.cpp)
if(WIN32)
  list(APPEND ZANTRO_PRINTFILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_file_io_win.cpp)
else()
  list(APPEND ZANTRO_PRINTFILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_file_io_posix.cpp)
endif()
# Users include "printfile/print_file.h": the include root is shared/.
get_filename_component(ZANTRO_PRINTFILE_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
