# Debian's own files for the .deb, made from the project's: copyright
# (from LICENSE) and changelog.Debian (from CHANGELOG), in the build tree.

# Debian's copyright file, in its machine-readable format, made from
# LICENSE: the years and holder of its copyright line, then the licence
# text (which Debian calls Expat), indented, with empty lines as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
configure_file(packaging/copyright.in copyright @ONLY)
# Debian's changelog, made from CHANGELOG: each entry under Debian's
# heading, signed by the maintainer on the day of the release. Only
# the newest has a revision other than 1.
file(READ "${PROJECT_SOURCE_DIR}/CHANGELOG" rest)
set(debian_changelog "")
set(revision ${CPACK_DEBIAN_PACKAGE_RELEASE})
set(weekdays Thu Fri Sat Sun Mon Tue Wed)  # 1970-01-01 was a Thursday
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
while(rest MATCHES "^${changelog_heading}\n")
  set(version "${CMAKE_MATCH_1}")
  set(year "${CMAKE_MATCH_2}")
  set(month "${CMAKE_MATCH_3}")
  set(day "${CMAKE_MATCH_4}")
  string(FIND "${rest}" "\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" ${end} -1 body)
  set(rest "")
  if(body MATCHES "\n${changelog_heading}\n")
    string(FIND "${body}" "${CMAKE_MATCH_0}" end)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${body}" ${end} -1 rest)
    string(SUBSTRING "${body}" 0 ${end} body)
  endif()
  string(REGEX REPLACE "^\n+" "" body "${body}")
  string(REGEX REPLACE "\n+$" "" body "${body}")
  changelog_days(${year} ${month} ${day} days)
  # Each entry is signed at the start of its day, so a release needs a day
  # of its own.
  if(DEFINED newer_days AND NOT days LESS newer_days)
    message(FATAL_ERROR "CHANGELOG: ${version} is dated ${year}-${month}-${day}, "
                        "which is not before the day of the entry above it")
  endif()
  set(newer_days ${days})
  math(EXPR weekday "${days} % 7")
  list(GET weekdays ${weekday} weekday)
  math(EXPR month "${month} - 1")
  list(GET months ${month} month)
  if(debian_changelog)
    string(APPEND debian_changelog "\n")
  endif()
  string(APPEND debian_changelog "tempcheck (${version}-${revision}) unstable; urgency=medium\n\n${body}\n\n"
                                 " -- ${TEMPCHECK_PACKAGE_CONTACT}  ${weekday}, ${day} ${month} ${year} 00:00:00 +0000\n")
  set(revision 1)
endwhile()
if(rest)
  message(FATAL_ERROR "CHANGELOG: an entry does not start with a line \"VERSION (YYYY-MM-DD)\"")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/changelog.Debian.new" "${debian_changelog}")
configure_file("${PROJECT_BINARY_DIR}/changelog.Debian.new" changelog.Debian COPYONLY)
