# CHANGELOG holds the releases, newest first: for each, a line
# "VERSION (YYYY-MM-DD)", then its changes. Above them, as its first line
# and nowhere else, it may hold a line "Unreleased", with the changes made
# since under it, which a release turns into its own heading. Every other
# line is empty or indented by two spaces, with no space at its end, and
# every space is ASCII's. A version is three numbers, each at most 65535
# (the most that Windows' version resource holds) and written without
# leading zeros. Each release must have a higher version than the one below
# it and a later day, since the .deb's changelog signs each at the start of
# its day, and no day before 1970. CHANGELOG gives the build:
#
#   changelog_version     the newest release's version, 1.2.3
#   changelog_date        its date, YYYY-MM-DD
#   changelog_epoch       the start of that day in seconds since 1970 (UTC)
#   changelog_released    CHANGELOG from its heading on
#   changelog_unreleased  the changes under "Unreleased" (empty where there
#                         is no such line, or none under it)
#   changelog_is_released whether the sources are the newest release: no
#                         "Unreleased" line
#   tempcheck_version     what the build calls itself: the newest release's
#                         version, and for sources after it that version
#                         with "+unreleased", which sorts after it, as
#                         Debian compares versions, and before the next
#
# Runs before project() and from cpack, so it needs no language; run as
# `cmake -P cmake/changelog.cmake`, it checks all of CHANGELOG and prints
# the newest release's version and date, then "released" or "unreleased".
get_filename_component(changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG" ABSOLUTE)
set(changelog_heading "([0-9]+)\\.([0-9]+)\\.([0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)")
file(READ "${changelog}" changelog_all)

# changelog_fail(LINE WHAT): stops, saying what is wrong on line LINE.
macro(changelog_fail line what)
  message(FATAL_ERROR "${changelog}:${line}: ${what}")
endmacro()

# What is wrong with the text as a whole, by the byte that shows it.
string(ASCII 239 187 191 changelog_bom)
if(changelog_all MATCHES "^${changelog_bom}")
  changelog_fail(1 "the file begins with a byte-order mark (EF BB BF): save it as UTF-8 without one")
endif()
string(REPLACE "\r\n" "\n" changelog_all "${changelog_all}")
# Spaces that are not ASCII's, by their UTF-8 bytes: no-break (U+00A0),
# U+1680, U+2000 to U+200A, narrow no-break (U+202F), U+205F and
# ideographic (U+3000).
string(ASCII 194 160 changelog_odd_space)
foreach(bytes "225;154;128" "226;128;175" "226;129;159" "227;128;128" "226;128;128" "226;128;129" "226;128;130"
        "226;128;131" "226;128;132" "226;128;133" "226;128;134" "226;128;135" "226;128;136" "226;128;137"
        "226;128;138")
  string(ASCII ${bytes} space)
  string(APPEND changelog_odd_space "|${space}")
endforeach()

# changelog_days(YEAR MONTH DAY VAR): days since 1970-01-01 of a date in the
# proleptic Gregorian calendar from 1970 on, counting the year from March
# so that the leap day comes last.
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

# Line by line: its form, then each release against the one above it.
set(rest "${changelog_all}")
set(number 0)
set(changelog_is_released TRUE)
set(changelog_unreleased "")
set(in_unreleased FALSE)
unset(changelog_version)
unset(newer)
while(NOT rest STREQUAL "")
  math(EXPR number "${number} + 1")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  if(line MATCHES "${changelog_odd_space}")
    changelog_fail(${number} "a space that is not ASCII's (such as a no-break space): \"${line}\"")
  elseif(line MATCHES "\t")
    changelog_fail(${number} "a tab: indent by spaces")
  elseif(line MATCHES " $")
    changelog_fail(${number} "a space at the end of the line")
  endif()
  if(number EQUAL 1 AND line STREQUAL "")
    changelog_fail(1 "the first line is empty: it is \"Unreleased\" or \"VERSION (YYYY-MM-DD)\"")
  endif()
  if(line STREQUAL "Unreleased")
    if(NOT number EQUAL 1)
      changelog_fail(${number} "\"Unreleased\" stands only on the first line, above every release")
    endif()
    set(changelog_is_released FALSE)
    set(in_unreleased TRUE)
  elseif(line MATCHES "^[0-9]")
    if(NOT line MATCHES "^${changelog_heading}$")
      changelog_fail(${number} "\"${line}\" is not a heading \"VERSION (YYYY-MM-DD)\", VERSION three numbers")
    endif()
    set(in_unreleased FALSE)
    set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    set(year ${CMAKE_MATCH_4})
    set(month ${CMAKE_MATCH_5})
    set(day ${CMAKE_MATCH_6})
    set(date "${year}-${month}-${day}")
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      if(part MATCHES "^0[0-9]")
        changelog_fail(${number} "${version}: ${part} has a leading zero, which Windows' version resource would read as octal")
      endif()
      string(LENGTH "${part}" digits)
      if(digits GREATER 5 OR part GREATER 65535)
        changelog_fail(${number} "${version}: ${part} is more than 65535, the most that Windows' version resource holds")
      endif()
    endforeach()
    # The month's length: from its first day to the next month's.
    math(EXPR next_year "${year} + ${month} / 12")
    math(EXPR next_month "${month} % 12 + 1")
    if(month LESS 1 OR month GREATER 12)
      changelog_fail(${number} "${version} is dated ${date}, which is no date")
    endif()
    changelog_days(${year} ${month} 1 first)
    changelog_days(${next_year} ${next_month} 1 next)
    math(EXPR length "${next} - ${first}")
    if(year LESS 1970 OR day LESS 1 OR day GREATER length)
      changelog_fail(${number} "${version} is dated ${date}, which is no date from 1970 on")
    endif()
    changelog_days(${year} ${month} ${day} days)
    if(DEFINED newer)
      list(GET newer 0 newer_version)
      list(GET newer 1 newer_date)
      list(GET newer 2 newer_days)
      if(NOT version VERSION_LESS newer_version)
        changelog_fail(${number} "${newer_version}, above, is not a higher version than ${version}")
      endif()
      if(NOT days LESS newer_days)
        changelog_fail(${number} "${newer_version}, above, is dated ${newer_date}, which is not after ${date}, "
                                 "the day of ${version}")
      endif()
    else()
      set(changelog_version "${version}")
      set(changelog_date "${date}")
      math(EXPR changelog_epoch "${days} * 86400")
      set(changelog_released "${line}\n${rest}")
    endif()
    set(newer ${version} ${date} ${days})
  elseif(NOT line STREQUAL "" AND NOT line MATCHES "^  ")
    if(number EQUAL 1)
      changelog_fail(1 "\"${line}\" is neither \"Unreleased\" nor \"VERSION (YYYY-MM-DD)\"")
    endif()
    changelog_fail(${number} "\"${line}\" is neither a heading nor indented by two spaces")
  elseif(in_unreleased AND NOT number EQUAL 1)
    string(APPEND changelog_unreleased "${line}\n")
  endif()
endwhile()
if(NOT DEFINED changelog_version)
  changelog_fail(${number} "no release: CHANGELOG needs a line \"VERSION (YYYY-MM-DD)\"")
endif()
string(REGEX REPLACE "^\n+" "" changelog_unreleased "${changelog_unreleased}")
string(REGEX REPLACE "\n+$" "" changelog_unreleased "${changelog_unreleased}")
if(changelog_is_released)
  set(tempcheck_version "${changelog_version}")
  set(state released)
else()
  set(tempcheck_version "${changelog_version}+unreleased")
  set(state unreleased)
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${changelog_version} ${changelog_date} ${state}")
endif()
