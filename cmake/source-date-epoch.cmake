# The time that the packages carry, as SOURCE_DATE_EPOCH: the caller's, if
# set; else the time of the last commit, where the sources are a git
# checkout; else the date of the newest CHANGELOG entry. Archive members,
# and the Windows exe's header once strip has rewritten it, get this time
# instead of the clock's, so that the same sources pack to the same bytes.
#
# cpack includes this file (CPACK_PROJECT_CONFIG_FILE) and passes the value
# on to what it runs; `cmake -P cmake/source-date-epoch.cmake` prints it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
  set(epoch "")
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
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a count of seconds since 1970")
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "$ENV{SOURCE_DATE_EPOCH}")
endif()
