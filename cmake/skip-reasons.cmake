# cmake -DLOGS=Testing/Temporary -P skip-reasons.cmake
#
# Prints why each test that skipped did not run, as it said ("skipped:
# REASON"), after CTest's summary, which names such tests but not why:
# CTest runs this after the tests (CTEST_CUSTOM_POST_TEST), while the log
# of the run is still in LOGS under the name it has until CTest ends,
# LastTest.log.tmp, or LastTest_STAMP.log.tmp under ctest -T Test. Prints
# nothing when nothing skipped.
file(GLOB logs "${LOGS}/LastTest*.log.tmp")
if(NOT logs)
  return()
endif()
# The newest, should an earlier run have left one.
list(GET logs 0 log)
foreach(other IN LISTS logs)
  if(other IS_NEWER_THAN log)
    set(log "${other}")
  endif()
endforeach()
file(READ "${log}" rest)
set(reasons "")
while(rest MATCHES "\n[0-9]+/[0-9]+ Test: ([^\n]*)\n")
  set(name "${CMAKE_MATCH_1}")
  string(FIND "${rest}" "${CMAKE_MATCH_0}" at)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "\n\"${name}\" end time: " end)
  if(end EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(SUBSTRING "${rest}" ${end} -1 rest)
  if(block MATCHES "\nTest Failed\\.")
    continue()
  endif()
  if(block MATCHES "\nskipped: ([^\n]*)")
    string(APPEND reasons "\n  ${name}: ${CMAKE_MATCH_1}")
  endif()
endwhile()
if(reasons)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "Why they did not run:${reasons}")
endif()
