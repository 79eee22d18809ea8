# The one reader of CHANGELOG, whose form the refusals below give. It sets
# the newest release's changelog_version, _date and _epoch (its day's
# start), changelog_is_released, tempcheck_version, and for each of the
# changelog_entries releases N, from 1, changelog_version_N, _date_N,
# _epoch_N and _changes_N (0: the changes under "Unreleased"), and nothing
# else. `cmake -P` prints the headings.
cmake_policy(VERSION 3.25) # with `cmake -P` and cpack too, which set no policy
include("${CMAKE_CURRENT_LIST_DIR}/text.cmake")
get_filename_component(changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG" ABSOLUTE)

# A function, not a macro: what it says is never read again as CMake.
function(changelog_fail line what)
  text_fail("${changelog}:${line}: ${what}")
endfunction()

# changelog_day(DATE VAR): the start of DATE in seconds since 1970, sought
# among the days from 1970 to 9999 that string(TIMESTAMP) names; empty for
# no such day.
function(changelog_day date var)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(given "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(given TRUE)
  endif()
  set(${var} "" PARENT_SCOPE)
  set(low 0)
  set(high 2932896) # 9999-12-31, in days since 1970
  while(NOT low GREATER high)
    math(EXPR middle "(${low} + ${high}) / 2")
    math(EXPR seconds "${middle} * 86400")
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP day "%Y-%m-%d" UTC)
    if(day STREQUAL date)
      set(${var} ${seconds} PARENT_SCOPE)
      break()
    elseif(day STRLESS date)
      math(EXPR low "${middle} + 1")
    else()
      math(EXPR high "${middle} - 1")
    endif()
  endwhile()
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  if(NOT given)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endfunction()

# changelog_stand_in(VAR [BACK]): in VAR, bytes 01 to 04 for ; [ ] and \,
# or, BACK, the other way.
function(changelog_stand_in var)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(ASCII 4 backslash)
  set(value "${${var}}")
  if(ARGN STREQUAL "BACK")
    string(REPLACE "${semicolon}" ";" value "${value}")
    string(REPLACE "${open}" "[" value "${value}")
    string(REPLACE "${close}" "]" value "${value}")
    string(REPLACE "${backslash}" "\\" value "${value}")
  else()
    string(REPLACE ";" "${semicolon}" value "${value}")
    string(REPLACE "[" "${open}" value "${value}")
    string(REPLACE "]" "${close}" value "${value}")
    string(REPLACE "\\" "${backslash}" value "${value}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# changelog_none_of(NUMBER LINE): stops, line NUMBER, LINE, being none of
# the lines that CHANGELOG holds.
function(changelog_none_of number line)
  changelog_stand_in(line BACK)
  string(HEX "${line}" hex)
  text_quote(quote "${hex}")
  changelog_fail(${number} "${quote} is none of: a heading \"VERSION (YYYY-MM-DD)\", VERSION three numbers \
without leading zeros, each release with a higher version and a later day than the one below it; an empty line; a \
line indented by two spaces that ends in no space; \"Unreleased\", on line 1 alone")
endfunction()

function(changelog_read)
  file(READ "${changelog}" hex HEX)
  text_check("${changelog}" "${hex}" "CHANGELOG holds UTF-8 text, spaces and LF line ends" LINES)
  # The lines as a list, in which bytes 01 to 04, which text_check refuses,
  # stand for ; [ ] and \, which a list reads, until a line is used.
  file(READ "${changelog}" text)
  changelog_stand_in(text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  if(lines STREQUAL "") # no line but an empty one, which makes no list item
    changelog_none_of(1 "")
  endif()

  set(heading "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
  set(number 0)
  set(entries 0)
  set(changelog_is_released TRUE)
  set(changelog_changes_0 "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(number GREATER 1 AND (line STREQUAL "" OR line MATCHES "^  .*[^ ]$"))
      string(APPEND changelog_changes_${entries} "${line}\n")
      continue()
    elseif(number EQUAL 1 AND line STREQUAL "Unreleased")
      set(changelog_is_released FALSE)
      continue()
    elseif(NOT line MATCHES "${heading}")
      changelog_none_of(${number} "${line}")
    endif()
    set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    set(date "${CMAKE_MATCH_4}")
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      if(part GREATER 65535)
        changelog_fail(${number} "${version}: ${part} is more than 65535, the most that Windows' version resource holds")
      endif()
    endforeach()
    set(epoch "") # sought among the days that string(TIMESTAMP) names, which begin in 1970
    if(NOT date STRLESS "1970-01-01")
      changelog_day(${date} epoch)
    endif()
    if(NOT date MATCHES "-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$"
       OR (epoch STREQUAL "" AND NOT date STRLESS "1970-01-01"))
      changelog_fail(${number} "${version} is dated ${date}, which is no date")
    elseif(date STRLESS "1980-01-01")
      changelog_fail(${number} "${version} is dated ${date}, before 1980-01-01: a zip holds no earlier time (DOS time \
begins in 1980)")
    elseif(date STRGREATER "2038-01-19")
      changelog_fail(${number} "${version} is dated ${date}, after 2038-01-19: the packages hold no time after \
2147483647 seconds since 1970 (2038-01-19 03:14:07 UTC)")
    endif()
    if(entries GREATER 0) # the release above this one, which comes after it
      set(newer "${changelog_version_${entries}}")
      set(newer_date "${changelog_date_${entries}}")
      set(newer_line "${line_${entries}}")
      if(NOT version VERSION_LESS newer)
        changelog_fail(${newer_line} "${newer} is not a higher version than ${version}, the release below it on \
line ${number}")
      elseif(NOT date STRLESS newer_date)
        changelog_fail(${newer_line} "${newer} is dated ${newer_date}, which is not after ${date}, the day of \
${version}, the release below it on line ${number}")
      endif()
    endif()
    math(EXPR entries "${entries} + 1")
    set(changelog_version_${entries} ${version})
    set(changelog_date_${entries} ${date})
    set(changelog_epoch_${entries} ${epoch})
    set(changelog_changes_${entries} "")
    set(line_${entries} ${number})
    string(APPEND headings "${version} ${date}\n")
  endforeach()
  if(entries EQUAL 0)
    changelog_fail(${number} "no release: CHANGELOG needs a heading \"VERSION (YYYY-MM-DD)\"")
  endif()

  set(tempcheck_version ${changelog_version_1})
  if(NOT changelog_is_released)
    set(tempcheck_version ${changelog_version_1}+unreleased)
    set(headings "Unreleased\n${headings}")
  endif()
  foreach(entry RANGE ${entries})
    changelog_stand_in(changelog_changes_${entry} BACK)
    string(REGEX REPLACE "^\n+|\n+$" "" changes "${changelog_changes_${entry}}")
    set(changelog_changes_${entry} "${changes}" PARENT_SCOPE)
  endforeach()
  foreach(name version date epoch)
    set(changelog_${name} ${changelog_${name}_1} PARENT_SCOPE)
    foreach(entry RANGE 1 ${entries})
      set(changelog_${name}_${entry} ${changelog_${name}_${entry}} PARENT_SCOPE)
    endforeach()
  endforeach()
  set(changelog_entries ${entries} PARENT_SCOPE)
  set(changelog_is_released ${changelog_is_released} PARENT_SCOPE)
  set(tempcheck_version ${tempcheck_version} PARENT_SCOPE)
  if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${headings}")
  endif()
endfunction()
changelog_read()
