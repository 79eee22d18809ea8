# SOURCE_DATE_EPOCH, the packages' one time: the caller's, else the start
# of the newest release's day; from 315532800 (1980-01-01), the first time
# a zip holds, to 2147483647 (2038-01-19 03:14:07 UTC), the last that a zip
# and a tar hold exactly. cpack includes this file; `cmake -P` prints it.
cmake_policy(VERSION 3.25) # with `cmake -P` and cpack too, which set no policy
include("${CMAKE_CURRENT_LIST_DIR}/text.cmake")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT DEFINED changelog_epoch)
    include("${CMAKE_CURRENT_LIST_DIR}/changelog.cmake")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${changelog_epoch}")
endif()

function(source_date_epoch_check seconds)
  if(NOT seconds MATCHES "^(0|[1-9][0-9]*)$")
    text_quote(shown "${seconds}")
    text_fail("SOURCE_DATE_EPOCH is ${shown}, not a count of seconds since 1970 (digits, with no leading zero)")
  elseif(seconds GREATER 2147483647)
    text_fail("SOURCE_DATE_EPOCH is ${seconds}, after 2147483647 (2038-01-19 03:14:07 UTC), the last time that the \
packages hold")
  elseif(seconds LESS 315532800)
    text_fail("SOURCE_DATE_EPOCH is ${seconds}, before 315532800 (1980-01-01 00:00:00 UTC), the first time that a zip \
holds")
  endif()
endfunction()
source_date_epoch_check("$ENV{SOURCE_DATE_EPOCH}")
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "$ENV{SOURCE_DATE_EPOCH}")
endif()
