# CHANGELOG holds the releases, newest first: for each, a line
# "VERSION (YYYY-MM-DD)", then its changes. Above them it may hold the
# changes made since, under a line "Unreleased", which a release turns into
# its own heading. Every other line is empty or indented by two spaces.
# Each release must have a higher version than the one below it and a later
# day, since the .deb's changelog signs each at the start of its day. The
# newest release gives the build:
#
#   changelog_version   its version, 1.2.3
#   changelog_date      its date, YYYY-MM-DD
#   changelog_epoch     the start of that day in seconds since 1970 (UTC)
#   changelog_released  CHANGELOG from its heading on
#
# Runs before project() and from cpack, so it needs no language; run as
# `cmake -P cmake/changelog.cmake`, it checks all of CHANGELOG and prints
# the version and the date.
get_filename_component(changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG" ABSOLUTE)
set(changelog_heading "([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)")
file(READ "${changelog}" changelog_released)
string(REPLACE "\r\n" "\n" changelog_released "${changelog_released}")
set(changelog_all "${changelog_released}")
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

# The form of every line, then each release against the one above it.
string(REGEX REPLACE "(^|\n)(Unreleased|${changelog_heading})\n" "\\1\n" changes "${changelog_all}")
if(changes MATCHES "(^|\n)( ?[^ \n][^\n]*)")
  message(FATAL_ERROR "${changelog}: \"${CMAKE_MATCH_2}\" is neither a heading nor indented by two spaces")
endif()
string(REGEX MATCHALL "(^|\n)${changelog_heading}\n" headings "${changelog_released}")
unset(newer)
foreach(heading IN LISTS headings)
  string(REGEX MATCH "${changelog_heading}" heading "${heading}")
  set(version "${CMAKE_MATCH_1}")
  set(date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
  set(year ${CMAKE_MATCH_2})
  set(month ${CMAKE_MATCH_3})
  set(day ${CMAKE_MATCH_4})
  # The month's length: from its first day to the next month's.
  math(EXPR next_year "${year} + ${month} / 12")
  math(EXPR next_month "${month} % 12 + 1")
  changelog_days(${year} ${month} 1 first)
  changelog_days(${next_year} ${next_month} 1 next)
  math(EXPR length "${next} - ${first}")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER length)
    message(FATAL_ERROR "${changelog}: ${version} is dated ${date}, which is no date")
  endif()
  changelog_days(${year} ${month} ${day} days)
  if(DEFINED newer)
    list(GET newer 0 newer_version)
    list(GET newer 1 newer_date)
    list(GET newer 2 newer_days)
    if(NOT version VERSION_LESS newer_version)
      message(FATAL_ERROR "${changelog}: ${newer_version} is not a higher version than ${version}, the release below it")
    endif()
    if(NOT days LESS newer_days)
      message(FATAL_ERROR "${changelog}: ${newer_version} is dated ${newer_date}, which is not after ${date}, "
                          "the day of ${version} below it")
    endif()
  endif()
  set(newer ${version} ${date} ${days})
endforeach()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${changelog_version} ${changelog_date}")
endif()
