# cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -P wine-session.cmake
#
# start: leave one persistent wineserver running for the prefix that
# WINEPREFIX names, and make or refresh the prefix under it (the first time
# takes some seconds); stop: end that server.
#
# Wine's server and the services it starts outlive the command that starts
# them. Started here, with no pipe of ours as their output, they cannot keep
# the test driver, or a later test, waiting for an end of output.
if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  # Status 2: a server is running for this prefix already.
  execute_process(COMMAND ${WINESERVER} -p RESULT_VARIABLE rc
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT rc EQUAL 0 AND NOT rc EQUAL 2)
    message(FATAL_ERROR "wineserver -p failed (${rc})")
  endif()
  execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE rc
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed (${rc})")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
