# cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -P wine-session.cmake
#
# start: make or refresh the prefix that WINEPREFIX names, wait until
# everything that doing so started has ended, then leave one persistent
# wineserver running for it, with Wine's services; stop: end that server.
#
# Making a prefix goes on in the background after wineboot has returned: a
# second wineboot and a second services.exe come up a moment later. Under a
# server that is already running, the two service managers leave RpcSs
# unable to start, and each time Wine's desktop (explorer.exe) comes up
# again, as the first console program after a pause brings it, it waits ten
# seconds for RpcSs in vain. So the prefix is made under a server of its
# own, which ends once all of it is done, and the tests get a fresh one.
#
# Wine's server and the services it starts outlive the command that starts
# them. Started here, with no pipe of ours as their output, they cannot keep
# the test driver, or a later test, waiting for an end of output.
if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}" "$ENV{XDG_RUNTIME_DIR}")
  set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  # A server left over from a run that did not get to stop it.
  execute_process(COMMAND ${WINESERVER} -k ${quiet})
  execute_process(COMMAND ${WINESERVER} -w ${quiet})
  execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE rc ${quiet})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed (${rc})")
  endif()
  execute_process(COMMAND ${WINESERVER} -w ${quiet})
  execute_process(COMMAND ${WINESERVER} -p RESULT_VARIABLE rc ${quiet})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed (${rc})")
  endif()
  # The first program under a new server starts Wine's services, which
  # would hold on to that program's output pipes; wineboot starts them here.
  execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE rc ${quiet})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed (${rc})")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
