# The .deb's own: dpkg-buildflags' flags with all of Debian's hardening
# (BIND_NOW is not in its default), asked in the source tree, whose path
# -ffile-prefix-map leaves out; its maintainer, copyright and changelog.
find_program(TEMPCHECK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED) # Debian: dpkg-dev
if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+all)
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND "${TEMPCHECK_DPKG_BUILDFLAGS}" --get ${kind} WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE flags COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(deb_${kind} UNIX_COMMAND "${flags}")
endforeach()
target_compile_options(tempcheck PRIVATE ${deb_CPPFLAGS} ${deb_CXXFLAGS})
target_link_options(tempcheck PRIVATE ${deb_LDFLAGS})

include("${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEMPCHECK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1) # a mend of the packaging is a new version
set(CPACK_DEBIAN_PACKAGE_VERSION "${tempcheck_version}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends, from this machine's packages: so the .deb is for its architecture.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT TEMPCHECK_PACKAGE STREQUAL "tempcheck_VERSION-1_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE is ${TEMPCHECK_PACKAGE}, but a .deb made here is "
                      "tempcheck_VERSION-1_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb, as Debian names it")
endif()

# The copyright file, in Debian's format: LICENSE's text (Expat) indented.
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
configure_file(packaging/copyright.in copyright @ONLY)

# The changelog: CHANGELOG's releases, signed at the start of their days,
# the newest by the maintainer; for unreleased sources, an UNRELEASED entry
# above, signed at SOURCE_DATE_EPOCH, or the day after the release.
include("${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake")
set(sources_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(changelog_version_0 ${tempcheck_version})
math(EXPR changelog_epoch_0 "${changelog_epoch} + 86400")
if(sources_epoch GREATER changelog_epoch_0)
  set(changelog_epoch_0 ${sources_epoch})
endif()
set(first 1)
if(NOT changelog_is_released)
  set(first 0)
endif()
set(signer "${TEMPCHECK_PACKAGE_CONTACT}")
set(distribution UNRELEASED)
foreach(entry RANGE ${first} ${changelog_entries})
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_epoch_${entry}})
  string(TIMESTAMP signed "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(entry GREATER 0)
    set(distribution unstable)
  endif()
  set(changes "${changelog_changes_${entry}}")
  if(changes STREQUAL "")
    set(changes "  * No change of note.")
  endif()
  string(APPEND debian_changelog "\ntempcheck (${changelog_version_${entry}}-1) ${distribution}; "
                                 "urgency=medium\n\n${changes}\n\n -- ${signer}  ${signed}\n")
  set(signer "${tempcheck_upstream}")
endforeach()
set(ENV{SOURCE_DATE_EPOCH} ${sources_epoch})
string(SUBSTRING "${debian_changelog}" 1 -1 debian_changelog)
file(WRITE "${PROJECT_BINARY_DIR}/changelog.Debian.new" "${debian_changelog}")
configure_file("${PROJECT_BINARY_DIR}/changelog.Debian.new" changelog.Debian COPYONLY)
