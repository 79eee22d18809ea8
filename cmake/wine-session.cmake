# cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -P wine-session.cmake
#
# start: make or refresh the prefix that WINEPREFIX names, wait until all
# that doing so started has ended, then leave one wineserver running for
# it, with Wine's services; stop: end that server. Making a prefix goes on
# after wineboot has returned: a second wineboot and services.exe come up a
# moment later, and under a server already running the two service
# managers leave RpcSs unable to start, so that Wine's desktop, which the
# first console program after a pause brings up, waits ten seconds for it
# each time. So the prefix is made under a server of its own, and the tests
# get a fresh one. Started here, with none of the test driver's pipes as
# their output, Wine's server and services, which outlive the command that
# starts them, cannot keep a test waiting for the end of its output.
if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}" "$ENV{XDG_RUNTIME_DIR}")
  set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINESERVER} -k ${quiet}) # one left over from a run that did not stop it
  execute_process(COMMAND ${WINESERVER} -w ${quiet})
  execute_process(COMMAND ${WINE} wineboot -i ${quiet} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WINESERVER} -w ${quiet})
  execute_process(COMMAND ${WINESERVER} -p ${quiet} COMMAND_ERROR_IS_FATAL ANY)
  # The first program under a new server starts Wine's services, which
  # would hold on to that program's output pipes: wineboot starts them.
  execute_process(COMMAND ${WINE} wineboot -i ${quiet} COMMAND_ERROR_IS_FATAL ANY)
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
