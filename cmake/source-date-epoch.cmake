# The time that the packages carry, SOURCE_DATE_EPOCH, so that the same
# sources pack to the same bytes: the caller's, else the last commit's in a
# git checkout, else the start of the newest release's day; seconds since
# 1970, up to 2147483647 (2038-01-19), the most that a zip's and a tar's
# times hold exactly. cpack includes this file (CPACK_PROJECT_CONFIG_FILE)
# and passes the value on; `cmake -P cmake/source-date-epoch.cmake`
# prints it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
  find_program(git_command git)
  if(EXISTS "${source_dir}/.git" AND git_command)
    execute_process(COMMAND "${git_command}" -C "${source_dir}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    include("${CMAKE_CURRENT_LIST_DIR}/changelog.cmake")
    set(epoch "${changelog_epoch}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
string(LENGTH "${epoch}" digits)
if(NOT epoch MATCHES "^(0|[1-9][0-9]*)$" OR digits GREATER 10 OR epoch GREATER 2147483647)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a count of seconds since 1970 from 0 to 2147483647")
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${epoch}")
endif()
