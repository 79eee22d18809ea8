# What is Debian's in the project's .deb: its flags, from dpkg-buildflags;
# its maintainer; and its own files, made from the project's in the build
# tree: copyright (from LICENSE) and changelog.Debian (from CHANGELOG).
# Sets hardening_flags, the flags the tests hold the program to, and
# CPack's settings for the .deb.

find_program(TEMPCHECK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TEMPCHECK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "The .deb needs dpkg-buildflags, from Debian's dpkg-dev")
endif()
# All of Debian's hardening (BIND_NOW is not in the default), unless the
# packager says otherwise.
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(maint_options hardening=+all)
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # From the source tree, whose path -ffile-prefix-map then leaves out.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
                          "${TEMPCHECK_DPKG_BUILDFLAGS}" --get ${kind}
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
  endif()
  separate_arguments(deb_${kind} UNIX_COMMAND "${flags}")
endforeach()
string(JOIN " " shown ${deb_CPPFLAGS} ${deb_CXXFLAGS} ${deb_LDFLAGS})
message(STATUS "Flags from dpkg-buildflags: ${shown}")
foreach(flag IN LISTS TEMPCHECK_HARDENING)
  if(NOT flag IN_LIST deb_CPPFLAGS AND NOT flag IN_LIST deb_CXXFLAGS)
    message(FATAL_ERROR "TEMPCHECK_HARDENING promises ${flag}, which dpkg-buildflags does not give")
  endif()
endforeach()
set(hardening_flags ${TEMPCHECK_HARDENING})
target_compile_options(tempcheck PRIVATE ${deb_CPPFLAGS} ${deb_CXXFLAGS})
target_link_options(tempcheck PRIVATE ${deb_LDFLAGS})

include("${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEMPCHECK_PACKAGE_CONTACT}")
# The Debian revision: 1 for each new version, one more for each new .deb
# of the same version, whose release tag names it (docs/releasing.md).
set(TEMPCHECK_DEB_REVISION 1 CACHE STRING "The .deb's Debian revision: 1 for a new version, 2 and on for a .deb that mends only its packaging")
if(NOT TEMPCHECK_DEB_REVISION MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TEMPCHECK_DEB_REVISION is \"${TEMPCHECK_DEB_REVISION}\", not a number from 1 up")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TEMPCHECK_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_VERSION "${tempcheck_version}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends: the shared libraries the program links with, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries among this machine's packages, so the
# .deb is for this machine's architecture.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg --print-architecture failed (${status})")
endif()
# The name that Debian gives a package: NAME_VERSION-REVISION_ARCH.deb.
set(CPACK_DEBIAN_FILE_NAME
    "${PROJECT_NAME}_${tempcheck_version}-${TEMPCHECK_DEB_REVISION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")

# Debian's copyright file, in its machine-readable format, made from
# LICENSE: the years and holder of its copyright line, then the licence
# text (which Debian calls Expat), indented, with empty lines as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
configure_file(packaging/copyright.in copyright @ONLY)
# Debian's changelog, made from CHANGELOG's releases: each under Debian's
# heading, signed at the start of its day, the newest by the maintainer and
# the others by the project (maintainer.cmake). Only the newest has a
# revision other than 1. Sources after the newest release are an entry of
# their own above it, UNRELEASED, with the changes under CHANGELOG's
# "Unreleased" line, signed by the maintainer at the time of the sources
# (source-date-epoch.cmake), and no sooner than the day after the release.
# debian_date(EPOCH VAR): the time EPOCH, in seconds since 1970, as a
# Debian changelog writes it ("Mon, 21 Dec 2026 06:26:46 +0000"), by
# string(TIMESTAMP), which takes its time from SOURCE_DATE_EPOCH and its
# names in English whatever the locale.
function(debian_date epoch var)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${var} "${date}" PARENT_SCOPE)
endfunction()
set(rest "${changelog_released}")
set(debian_changelog "")
set(revision ${CPACK_DEBIAN_PACKAGE_RELEASE})
set(signer "${TEMPCHECK_PACKAGE_CONTACT}")
if(NOT changelog_is_released)
  include("${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake")
  set(signed "$ENV{SOURCE_DATE_EPOCH}")
  math(EXPR day_after "${changelog_epoch} + 86400")
  if(signed LESS day_after)
    set(signed ${day_after})
  endif()
  debian_date(${signed} signed)
  if(changelog_unreleased STREQUAL "")
    set(changelog_unreleased "  * No change of note since ${changelog_version}.")
  endif()
  string(APPEND debian_changelog "tempcheck (${tempcheck_version}-${revision}) UNRELEASED; urgency=medium\n\n"
                                 "${changelog_unreleased}\n\n -- ${signer}  ${signed}\n")
  set(revision 1)
  set(signer "${tempcheck_upstream}")
endif()
while(rest MATCHES "^${changelog_heading}\n")
  set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
  changelog_days(${CMAKE_MATCH_4} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6} days)
  math(EXPR start "${days} * 86400")
  debian_date(${start} signed)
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
  if(debian_changelog)
    string(APPEND debian_changelog "\n")
  endif()
  string(APPEND debian_changelog "tempcheck (${version}-${revision}) unstable; urgency=medium\n\n${body}\n\n"
                                 " -- ${signer}  ${signed}\n")
  set(revision 1)
  set(signer "${tempcheck_upstream}")
endwhile()
file(WRITE "${PROJECT_BINARY_DIR}/changelog.Debian.new" "${debian_changelog}")
configure_file("${PROJECT_BINARY_DIR}/changelog.Debian.new" changelog.Debian COPYONLY)
