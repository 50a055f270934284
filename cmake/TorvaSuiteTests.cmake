# Run by CTest before the tests (through a test include file that
# torva_test writes): lists a GoogleTest program's cases and writes one
# CTest test per test suite, each running its suite's cases in one process,
# so a suite's shared set-up (one program start for a ProgramSuite) runs
# once rather than once per case.
#
# Variables: TEST_EXECUTABLE, TEST_EMULATOR (may be empty), TEST_NAME_PREFIX,
# TEST_ENVIRONMENT, TEST_RESOURCE_LOCK (may be empty), TEST_TIMEOUT,
# CTEST_FILE (written).

execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  # Still a test: running it shows why the program cannot list its cases.
  file(WRITE "${CTEST_FILE}"
       "add_test([=[${TEST_NAME_PREFIX}list]=] ${TEST_EMULATOR} [=[${TEST_EXECUTABLE}]=] --gtest_list_tests)\n")
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends in "." (then maybe a
  # comment with its type parameter); its cases are indented below it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${TEST_NAME_PREFIX}${suite}")
    string(APPEND script
           "add_test([=[${name}]=] ${TEST_EMULATOR} [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
           "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT [=[${TEST_ENVIRONMENT}]=]"
           " TIMEOUT ${TEST_TIMEOUT})\n")
    if(TEST_RESOURCE_LOCK)
      string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES RESOURCE_LOCK ${TEST_RESOURCE_LOCK})\n")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
