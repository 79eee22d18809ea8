# What `cmake --install` puts where, and the packages cpack makes of it;
# docs/releasing.md lists what each package holds. An install is the program
# and its manual; what only a package carries (the licence, and Debian's
# files for the .deb) is the component "package", which cpack alone installs.

include(GNUInstallDirs)
# Directories are packed with the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(package COMPONENT package EXCLUDE_FROM_ALL)

# The manual page, with the version and date of this release.
configure_file(tempcheck.1.in tempcheck.1 @ONLY)
set(TEMPCHECK_MANPAGE "${PROJECT_BINARY_DIR}/tempcheck.1")

# The Debian package's maintainer, as Debian wants it: a name and an
# address. The default is no one's; whoever publishes the package puts
# their own.
set(contact_placeholder "tempcheck developers <maintainer@tempcheck.invalid>")
if(NOT DEFINED CACHE{TEMPCHECK_PACKAGE_CONTACT} AND TEMPCHECK_DEB)
  message(STATUS "The package names the placeholder maintainer \"${contact_placeholder}\": "
                 "a publisher sets TEMPCHECK_PACKAGE_CONTACT to a name and address of their own")
endif()
set(TEMPCHECK_PACKAGE_CONTACT "${contact_placeholder}" CACHE STRING "Maintainer of the Debian package, as Name <address>")
if(TEMPCHECK_DEB AND NOT TEMPCHECK_PACKAGE_CONTACT MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT is \"${TEMPCHECK_PACKAGE_CONTACT}\"; it must be Name <address>")
endif()
# The Debian revision: 1 for each new version, one more for each new .deb
# of the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

if(WIN32)
  install(TARGETS tempcheck RUNTIME DESTINATION .)
  # Text for Notepad, with CR LF line ends. The manual is the page rendered
  # as text and kept in packaging/, since a Windows build machine has no
  # groff; the manual-text test sees that it is up to date.
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  foreach(text LICENSE packaging/MANUAL.txt)
    get_filename_component(name "${text}" NAME_WE)
    file(READ "${text}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/${name}.txt" "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${text}")
  endforeach()
  install(FILES "${PROJECT_BINARY_DIR}/MANUAL.txt" DESTINATION .)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION . ${package})
else()
  # Compressed as Debian's policy asks: gzip -9n, no name and no time stamp.
  find_program(TEMPCHECK_GZIP gzip)
  if(NOT TEMPCHECK_GZIP)
    message(FATAL_ERROR "gzip, which compresses the manual page, was not found")
  endif()
  # tempcheck_gzip(SOURCE NAME): gz/NAME.gz in the build tree.
  function(tempcheck_gzip source name)
    add_custom_command(OUTPUT gz/${name}.gz
      COMMAND "${CMAKE_COMMAND}" -E make_directory gz
      COMMAND "${CMAKE_COMMAND}" -E copy "${source}" gz/${name}
      COMMAND "${TEMPCHECK_GZIP}" -9nf gz/${name}
      DEPENDS "${source}"
      VERBATIM)
  endfunction()

  install(TARGETS tempcheck RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  tempcheck_gzip("${TEMPCHECK_MANPAGE}" tempcheck.1)
  install(FILES "${PROJECT_BINARY_DIR}/gz/tempcheck.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  set(docs gz/tempcheck.1.gz)
  set(docdir "${CMAKE_INSTALL_DATADIR}/doc/tempcheck")
  if(TEMPCHECK_DEB)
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
    tempcheck_gzip("${PROJECT_BINARY_DIR}/changelog.Debian" changelog.Debian)
    list(APPEND docs gz/changelog.Debian.gz)
    install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/gz/changelog.Debian.gz"
            DESTINATION "${docdir}" ${package})
  else()
    install(FILES LICENSE DESTINATION "${docdir}" ${package})
  endif()
  add_custom_target(docs ALL DEPENDS ${docs})
endif()

# Renders the manual page as the text that the Windows package carries.
find_program(TEMPCHECK_GROFF groff)
if(TEMPCHECK_GROFF)
  add_custom_target(manual-text
    COMMAND "${CMAKE_COMMAND}" "-DPAGE=${TEMPCHECK_MANPAGE}" "-DOUTPUT=${PROJECT_SOURCE_DIR}/packaging/MANUAL.txt"
            -P "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake"
    COMMENT "Rendering the manual page into packaging/MANUAL.txt")
endif()

set(CPACK_PACKAGE_VENDOR "${copyright_holder}")
set(CPACK_PACKAGE_CONTACT "${TEMPCHECK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION "tempcheck reads one whole number from standard input and answers
on standard output in GBK-encoded Chinese, with no line end: low
temperature when the reading is below zero, normal temperature when it
is zero or above.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Everything that is installed, and then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
# Packed with one time for every file, the same from one run to the next.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake")
if(WIN32)
  set(package_generators ZIP)
else()
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  if(TEMPCHECK_DEB)
    set(package_generators DEB)
  else()
    set(package_generators TGZ)
  endif()
endif()
set(CPACK_GENERATOR ${package_generators})

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's names for the common processors; for others, dpkg's own.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(TEMPCHECK_DEB)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg --print-architecture failed (${status})")
  endif()
endif()
# Depends: the shared libraries the program links with, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
