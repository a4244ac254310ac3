# Helpers shared by every CMakeLists.txt of the project.

# Our own code builds with warnings as errors; third-party code does not.
function(zantro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# In the cross builds the test programs, the stand-ins and GoogleTest are
# compiled without optimisation: they are rebuilt far more often than any of
# them runs long, and that halves their compile time. The product (driver/,
# utility/, shared/) keeps the release flags.
set(ZANTRO_TEST_CODE_OPTIONS -O0)

# GoogleTest from Debian's sources, built with the current toolchain
# (the host compiler with the sanitizers, or MinGW-w64).
set(ZANTRO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  if(WIN32)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${ZANTRO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
  if(WIN32)
    target_compile_options(gtest PRIVATE ${ZANTRO_TEST_CODE_OPTIONS})
    target_compile_options(gtest_main PRIVATE ${ZANTRO_TEST_CODE_OPTIONS})
  endif()
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

# Adds every immediate subfolder of the current source folder that has a
# CMakeLists.txt; each decides itself what it builds in which configuration.
function(zantro_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Workstation slots: the Windows tests run side by side, each in a slot of
# its own (a Wine prefix, wineserver, X server, simulated autoloader and data
# folders; scripts/bench and testbed/workstation). A slot is a CTest resource
# "workstation" with ZANTRO_WORKSTATION_SLOTS instances; CTest finds the
# resource file through the root test file, so a plain `ctest -j N` in the
# build folder uses it, and hands each test its slot in the environment.
function(zantro_slot_resources)
  set(slots "")
  math(EXPR last "${ZANTRO_WORKSTATION_SLOTS} - 1")
  foreach(i RANGE ${last})
    list(APPEND slots "{ \"id\": \"${i}\", \"slots\": 1 }")
  endforeach()
  list(JOIN slots ",\n      " slots)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/workstation-slots.json CONTENT
"{
  \"version\": { \"major\": 1, \"minor\": 0 },
  \"local\": [ { \"workstation\": [
      ${slots}
  ] } ]
}
")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/workstation-slots.cmake CONTENT
       "set(CTEST_RESOURCE_SPEC_FILE \"${CMAKE_BINARY_DIR}/workstation-slots.json\")\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_BINARY_DIR}/workstation-slots.cmake)
endfunction()
if(WIN32)
  # As many as this machine affords (scripts/slots), unless set.
  if(NOT DEFINED ZANTRO_WORKSTATION_SLOTS)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/slots
                    OUTPUT_VARIABLE slots OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(ZANTRO_WORKSTATION_SLOTS ${slots} CACHE STRING "Workstation slots that run Windows tests side by side")
  zantro_slot_resources()
endif()

# The x86 build's entries carry "x86." before their name, so that one CTest
# run over both Windows builds (scripts/test.sh, build/pool) tells them apart.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZANTRO_TEST_ARCH "x86.")
else()
  set(ZANTRO_TEST_ARCH "")
endif()

# Test tiers: every entry carries the label "full" (`ctest -L full`, what
# `make test` runs); the quick tier, "quick" (`ctest -L quick`, `make check`),
# is every native suite and the few Windows entries marked with
# zantro_quick(<test>...) where they are registered: the exports, one
# print-only job and one recording job through the real driver.
if(WIN32)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LABELS full)
else()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LABELS full quick)
endif()
function(zantro_quick)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS quick)
endfunction()

# zantro_in_slot(<test>...) runs each test (of the current folder) in a
# workstation slot of its own: every test that runs Wine registers so, either
# here or through zantro_workstation_test(). The fixture's cleanup
# (workstation.down) takes every slot down after the last of them.
function(zantro_in_slot)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS workstation:1)
  foreach(t ${ARGN})
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED workstation)
  endforeach()
endfunction()
