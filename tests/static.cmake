# Static analysis of the program's sources: clang-tidy with the top-level
# .clang-tidy and cppcheck with tests/static/cppcheck-suppressions.txt. Each
# test fails on any finding. Included from tests/CMakeLists.txt.

find_program(CLANG_TIDY_EXECUTABLE NAMES clang-tidy-19 clang-tidy-21 clang-tidy)
find_program(CPPCHECK_EXECUTABLE cppcheck)
changepin_tests_need(have_static "clang_tidy, cppcheck" CLANG_TIDY_EXECUTABLE CPPCHECK_EXECUTABLE)
if(NOT have_static)
  return()
endif()
# cppcheck 2.11 and later cut the analysis of long functions short at their
# normal level and say so in an "information" line, which fails the test;
# the exhaustive level analyses every branch. 2.10 knows no such option.
set(CPPCHECK_LEVEL)
execute_process(COMMAND ${CPPCHECK_EXECUTABLE} --version
  OUTPUT_VARIABLE CPPCHECK_VERSION_TEXT OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "[0-9]+\\.[0-9]+" CPPCHECK_VERSION "${CPPCHECK_VERSION_TEXT}")
if(CPPCHECK_VERSION VERSION_GREATER_EQUAL 2.11)
  set(CPPCHECK_LEVEL --check-level=exhaustive)
endif()
message(STATUS "cppcheck ${CPPCHECK_VERSION} ${CPPCHECK_LEVEL}")

# Both read the compile database, which needs only the program's targets.
set_target_properties(changepin_core changePin PROPERTIES EXPORT_COMPILE_COMMANDS ON)
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
# The GtkBuilder loader is built, and so checked, only in a tree that uses it.
if(NOT CHANGEPIN_LOADER STREQUAL "gtkbuilder")
  list(REMOVE_ITEM PROGRAM_SOURCES ${CMAKE_SOURCE_DIR}/src/gladeloader.cpp)
endif()

# Findings in our headers only, never in cryptoki/: the filter is anchored
# to this checkout's src/, whose own path may hold "src/" too (a clone at
# .../src/changepin). The path is taken literally, not as a pattern.
string(REGEX REPLACE "([][.+*?^$(){}|\\])" "\\\\\\1" SOURCE_DIR_PATTERN "${CMAKE_SOURCE_DIR}")
# The database may come from GCC: flags clang does not know are no finding.
add_test(NAME clang_tidy
  COMMAND ${CLANG_TIDY_EXECUTABLE} -p ${CMAKE_BINARY_DIR} --quiet
          "--header-filter=^${SOURCE_DIR_PATTERN}/src/"
          --extra-arg=-Wno-unknown-warning-option
          --extra-arg=-Wno-unused-command-line-argument
          ${PROGRAM_SOURCES})

add_test(NAME cppcheck
  COMMAND ${CPPCHECK_EXECUTABLE} --project=${CMAKE_BINARY_DIR}/compile_commands.json
          --file-filter=${CMAKE_SOURCE_DIR}/src/* --library=gtk --library=posix
          --enable=warning,style,performance,portability --inline-suppr
          --suppressions-list=${CMAKE_CURRENT_SOURCE_DIR}/static/cppcheck-suppressions.txt
          ${CPPCHECK_LEVEL} --error-exitcode=1 -q)
