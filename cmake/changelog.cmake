# CHANGELOG holds the releases, newest first: for each, a line
# "VERSION (YYYY-MM-DD)", then its changes. Above them it may hold the
# changes made since, under a line "Unreleased", which a release turns into
# its own heading. The newest release gives the build:
#
#   changelog_version   its version, 1.2.3
#   changelog_date      its date, YYYY-MM-DD
#   changelog_epoch     the start of that day in seconds since 1970 (UTC)
#   changelog_released  CHANGELOG from its heading on
#
# Runs before project() and from cpack, so it needs no language; run as
# `cmake -P cmake/changelog.cmake`, it prints the version and the date.
set(changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG")
set(changelog_heading "([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)")
file(READ "${changelog}" changelog_released)
string(REPLACE "\r\n" "\n" changelog_released "${changelog_released}")
if(changelog_released MATCHES "^Unreleased\n")
  # From the first heading below it on.
  string(REGEX MATCH "\n${changelog_heading}\n.*" changelog_released "${changelog_released}")
  if(NOT changelog_released)
    message(FATAL_ERROR "${changelog}: no \"VERSION (YYYY-MM-DD)\" line below \"Unreleased\"")
  endif()
  string(SUBSTRING "${changelog_released}" 1 -1 changelog_released)
endif()
if(NOT changelog_released MATCHES "^${changelog_heading}\n")
  message(FATAL_ERROR "${changelog}: the first line is neither \"Unreleased\" nor \"VERSION (YYYY-MM-DD)\"")
endif()
set(changelog_version "${CMAKE_MATCH_1}")
set(changelog_date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")

# changelog_days(YEAR MONTH DAY VAR): days since 1970-01-01 of a date in the
# proleptic Gregorian calendar, counting the year from March so that the
# leap day comes last.
function(changelog_days year month day var)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${var} ${days} PARENT_SCOPE)
endfunction()
changelog_days(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} days)
math(EXPR changelog_epoch "${days} * 86400")
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${changelog_version} ${changelog_date}")
endif()
