# Plain decoders of the driver: status frames and version replies of the
# robot, printer and laminator records, the ink-low estimate, the host's
# drive list and recorder serial numbers. No <windows.h>; builds natively and
# for Windows. Included by driver/CMakeLists.txt; the fuzz targets in
# tests/fuzz include it too for the source list (the target is made once).
#
# Users include with paths from driver/, e.g. "robot/robo_frame.h".
set(ZANTRO_FORMATS_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZANTRO_FORMATS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/robot/robo_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robot/robo_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer/printer_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer/ink_estimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer/laminator_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/drive_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorders/storage_serial.cpp
)

if(NOT TARGET zantro_formats)
  add_library(zantro_formats STATIC ${ZANTRO_FORMATS_SOURCES})
  target_include_directories(zantro_formats PUBLIC ${ZANTRO_FORMATS_INCLUDE_DIR})
  # The ink-low estimate reads print files through the shared reader.
  target_link_libraries(zantro_formats PUBLIC zantro_printfile)
  if(COMMAND zantro_warnings)
    zantro_warnings(zantro_formats)
  endif()
endif()
