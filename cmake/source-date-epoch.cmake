# SOURCE_DATE_EPOCH, the packages' one time: the caller's, else the last
# commit's, else the newest release's day; 0 to 2147483647, which a zip and
# a tar hold exactly. cpack includes this file; `cmake -P` prints it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../.git")
    execute_process(COMMAND git -C "${CMAKE_CURRENT_LIST_DIR}/.." log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    include("${CMAKE_CURRENT_LIST_DIR}/changelog.cmake")
    set(epoch "${changelog_epoch}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^(0|[1-9][0-9]*)$" OR epoch GREATER 2147483647)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a count of seconds since 1970 from 0 to 2147483647")
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${epoch}")
endif()
