# Starts or stops the Wine session that the Windows build's tests share.
#   cmake -DACTION=start|stop -DWINE=loader -DWINESERVER=server -DPREFIX=dir -P wine-session.cmake
#
# The session's server is kept running between tests, with its output in a log file: a server
# that a test started would hold the test's output open, and CTest would wait for it to time
# out after every test, then start Wine afresh for the next.

foreach(variable ACTION WINE WINESERVER PREFIX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "wine-session.cmake needs -D${variable}=...")
  endif()
endforeach()

set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(log ${PREFIX}.log)

if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY ${PREFIX})
  # Fails harmlessly when the session's server already runs.
  execute_process(COMMAND ${WINESERVER} --persistent OUTPUT_FILE ${log} ERROR_FILE ${log})
  # Makes the prefix on the first run (a while), and starts its services on every run.
  execute_process(COMMAND ${WINE} wineboot --init OUTPUT_FILE ${log} ERROR_FILE ${log}
                  RESULT_VARIABLE result TIMEOUT 240)
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "wineboot failed (${result}) in ${PREFIX}:\n${output}")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET)
else()
  message(FATAL_ERROR "ACTION must be start or stop, not '${ACTION}'")
endif()
