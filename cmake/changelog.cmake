# The newest entry of CHANGELOG, which is in Debian's changelog format, gives
# the release: its version, the Debian revision and the date. Sets
#
#   changelog_version   the upstream version, 1.2.3
#   changelog_revision  the Debian revision after it
#   changelog_date      the entry's date, YYYY-MM-DD
#   changelog_epoch     that moment in seconds since 1970 (UTC)
#
# Runs before project() and from cpack, so it needs no language.
set(changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG")
file(STRINGS "${changelog}" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tempcheck \\(([0-9]+\\.[0-9]+\\.[0-9]+)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "${changelog}: the first line is not \"tempcheck (VERSION-REVISION) ...\"")
endif()
set(changelog_version "${CMAKE_MATCH_1}")
set(changelog_revision "${CMAKE_MATCH_2}")

# The entry ends with its sign-off: " -- Name <address>  Sun, 20 Dec 2026 00:00:00 +0000".
file(STRINGS "${changelog}" changelog_signoff REGEX "^ -- " LIMIT_COUNT 1)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT changelog_signoff MATCHES
   "^ -- [^<>]+ <[^<>]+>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) \\+0000$")
  message(FATAL_ERROR "${changelog}: the newest entry has no sign-off line \" -- Name <address>  Sun, 20 Dec 2026 00:00:00 +0000\" (in UTC)")
endif()
set(day "${CMAKE_MATCH_1}")
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
set(year "${CMAKE_MATCH_3}")
math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
if(month EQUAL 0)
  message(FATAL_ERROR "${changelog}: the newest entry's month is not one of ${months}")
endif()
if(month LESS 10)
  set(changelog_date "${year}-0${month}")
else()
  set(changelog_date "${year}-${month}")
endif()
if(day LESS 10)
  string(APPEND changelog_date "-0${day}")
else()
  string(APPEND changelog_date "-${day}")
endif()

# Days since 1970-01-01 of a date in the proleptic Gregorian calendar, with
# the year counted from March so that the leap day comes last.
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
math(EXPR changelog_epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400 + ${seconds}")
