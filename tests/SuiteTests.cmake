# One CTest test per GoogleTest suite of a test program: each suite runs in one process.
#
# A process per test case made the test run mostly process start-ups (two thirds of it under the
# sanitizers, where each start costs a tenth of a second and more); the cases of a suite share
# their fixtures and run one after another as GoogleTest intends, and CTest still spreads the
# suites over the cores. The suites are listed when CTest reads the tests, so a rebuilt program is
# listed anew.
#
#   vesk_discover_suites(target [TEST_PREFIX prefix] [TEST_FILTER filter] [PROPERTIES name value ...])
#
# TEST_FILTER is a GoogleTest filter that chooses the suites; PROPERTIES are set on every suite's
# test.
function(vesk_discover_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TEST_FILTER" "PROPERTIES")
  set(filter "${arg_TEST_FILTER}")
  if(filter STREQUAL "")
    set(filter "*")
  endif()
  set(properties WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ${arg_PROPERTIES})
  set(quoted_properties "")
  foreach(item IN LISTS properties)
    string(APPEND quoted_properties " [==[${item}]==]")
  endforeach()

  get_property(count DIRECTORY PROPERTY VESK_SUITE_FILES)
  math(EXPR count "${count} + 1")
  set_property(DIRECTORY PROPERTY VESK_SUITE_FILES ${count})
  set(suite_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}.cmake")

  file(GENERATE OUTPUT "${suite_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${arg_TEST_PREFIX}]==])
execute_process(COMMAND \"\${program}\" --gtest_list_tests [==[--gtest_filter=${filter}]==]
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  # A program that cannot list its tests fails as a test of its own rather than vanishing.
  add_test(\"\${prefix}${target}\" \"\${program}\" --gtest_list_tests)
  return()
endif()
string(REGEX MATCHALL \"(^|\\n)[^ \\n#][^ \\n]*\\\\.\" suites \"\${listing}\")
foreach(suite IN LISTS suites)
  string(STRIP \"\${suite}\" suite)
  string(REGEX REPLACE \"\\\\.$\" \"\" suite \"\${suite}\")
  add_test(\"\${prefix}\${suite}\" \"\${program}\" \"--gtest_filter=\${suite}.*\")
  set_tests_properties(\"\${prefix}\${suite}\" PROPERTIES${quoted_properties})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${suite_file}")
endfunction()
