# cmake -DJUNIT=junit.xml -P skip-reasons.cmake: after CTest's summary,
# which names the tests that did not run, why each said it skipped
# ("skipped: REASON"), from the JUnit report that the test presets ask for
# and that CTest has written when it runs this (CTEST_CUSTOM_POST_TEST).
if(NOT EXISTS "${JUNIT}")
  return()
endif()
file(READ "${JUNIT}" report)
string(REGEX MATCHALL "<testcase name=\"[^\"]*\"[^>]*status=\"notrun\">[^<]*<skipped[^>]*/>[^<]*<system-out>skipped: [^\n]*"
       skipped "${report}")
set(reasons "")
foreach(test IN LISTS skipped)
  string(REGEX REPLACE "^<testcase name=\"([^\"]*)\".*<system-out>skipped: " "  \\1: " test "${test}")
  string(REPLACE "&apos;" "'" test "${test}")
  string(REPLACE "&quot;" "\"" test "${test}")
  string(REPLACE "&lt;" "<" test "${test}")
  string(REPLACE "&gt;" ">" test "${test}")
  string(REPLACE "&amp;" "&" test "${test}")
  string(APPEND reasons "\n${test}")
endforeach()
if(reasons)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "Why they did not run:${reasons}")
endif()
