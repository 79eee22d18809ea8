# What is Debian's in the project's .deb: its flags, from dpkg-buildflags;
# its maintainer (maintainer.cmake) and revision; its copyright, from
# LICENSE, and changelog, from CHANGELOG (changelog.cmake). The flags are all
# of Debian's hardening (BIND_NOW is not in the default) unless the packager
# says otherwise, asked for in the source tree, whose path
# -ffile-prefix-map then leaves out.
find_program(TEMPCHECK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TEMPCHECK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "The .deb needs dpkg-buildflags (Debian: dpkg-dev)")
endif()
set(maint_options hardening=+all)
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
                          "${TEMPCHECK_DPKG_BUILDFLAGS}" --get ${kind}
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE flags COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(deb_${kind} UNIX_COMMAND "${flags}")
endforeach()
target_compile_options(tempcheck PRIVATE ${deb_CPPFLAGS} ${deb_CXXFLAGS})
target_link_options(tempcheck PRIVATE ${deb_LDFLAGS})

include("${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEMPCHECK_PACKAGE_CONTACT}")
set(revision 1)
if(DEFINED ENV{TEMPCHECK_DEB_REVISION})
  set(revision "$ENV{TEMPCHECK_DEB_REVISION}")
endif()
set(TEMPCHECK_DEB_REVISION "${revision}" CACHE STRING "The .deb's Debian revision, from 1 to 999 (default: the environment's TEMPCHECK_DEB_REVISION, or 1): 1 for a new version, 2 and on for a .deb that mends only its packaging")
if(NOT TEMPCHECK_DEB_REVISION MATCHES "^[1-9][0-9]?[0-9]?$")
  message(FATAL_ERROR "TEMPCHECK_DEB_REVISION is \"${TEMPCHECK_DEB_REVISION}\", not a number from 1 to 999")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TEMPCHECK_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_VERSION "${tempcheck_version}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends: from dpkg-shlibdeps, which finds the libraries among this
# machine's packages: so the .deb is for this machine's architecture.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_FILE_NAME
    "${PROJECT_NAME}_${tempcheck_version}-${TEMPCHECK_DEB_REVISION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
set(package_file "${PROJECT_NAME}_VERSION-REVISION_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")

# The copyright file, in Debian's machine-readable format: LICENSE's
# years, holder and text (Debian's Expat), indented, an empty line as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
configure_file(packaging/copyright.in copyright @ONLY)

# The changelog: CHANGELOG's releases, each signed at the start of its day,
# the newest by the maintainer with the .deb's revision, the others by the
# project with revision 1. Unreleased sources are an entry of their own,
# UNRELEASED, signed by the maintainer at the time of the sources
# (source-date-epoch.cmake) and no sooner than the day after the release.
# string(TIMESTAMP) names the days in English, whatever the locale.
set(debian_changelog "")
function(debian_entry version distribution changes signer epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP signed "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(APPEND debian_changelog "tempcheck (${version}) ${distribution}; urgency=medium\n\n${changes}\n\n"
                                 " -- ${signer}  ${signed}\n\n")
  set(debian_changelog "${debian_changelog}" PARENT_SCOPE)
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake")
set(sources_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(revision ${TEMPCHECK_DEB_REVISION})
set(signer "${TEMPCHECK_PACKAGE_CONTACT}")
if(NOT changelog_is_released)
  math(EXPR day_after "${changelog_epoch} + 86400")
  if(sources_epoch GREATER day_after)
    set(day_after ${sources_epoch})
  endif()
  if(changelog_changes_0 STREQUAL "")
    set(changelog_changes_0 "  * No change of note since ${changelog_version}.")
  endif()
  debian_entry("${tempcheck_version}-${revision}" UNRELEASED "${changelog_changes_0}" "${signer}" ${day_after})
  set(revision 1)
  set(signer "${tempcheck_upstream}")
endif()
foreach(entry RANGE 1 ${changelog_entries})
  debian_entry("${changelog_version_${entry}}-${revision}" unstable "${changelog_changes_${entry}}" "${signer}"
               ${changelog_epoch_${entry}})
  set(revision 1)
  set(signer "${tempcheck_upstream}")
endforeach()
set(ENV{SOURCE_DATE_EPOCH} ${sources_epoch})
string(REGEX REPLACE "\n$" "" debian_changelog "${debian_changelog}")
file(WRITE "${PROJECT_BINARY_DIR}/changelog.Debian.new" "${debian_changelog}")
configure_file("${PROJECT_BINARY_DIR}/changelog.Debian.new" changelog.Debian COPYONLY)
