# What `cmake --install` puts where, and the packages cpack makes of it:
#
#   Windows           a .zip: tempcheck.exe, README.txt, MANUAL.txt, LICENSE.txt
#   TEMPCHECK_DEB     a .deb: /usr/bin/tempcheck, its manual page, and Debian's
#                     copyright and changelog.Debian.gz in /usr/share/doc/tempcheck
#   anywhere else     a .tar.gz: bin/tempcheck, its manual page and
#                     share/doc/tempcheck/LICENSE
#
# Each package gets a .sha256 file beside it.

include(GNUInstallDirs)
# Directories are packed with the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual page, with the version and date of this release.
configure_file(tempcheck.1.in tempcheck.1 @ONLY)
set(TEMPCHECK_MANPAGE "${PROJECT_BINARY_DIR}/tempcheck.1")

# Compressed as Debian's policy asks: gzip -9n, no name and no time stamp.
# tempcheck_gzip(SOURCE NAME) makes gz/NAME.gz in the build tree.
find_program(TEMPCHECK_GZIP gzip)
function(tempcheck_gzip source name)
  add_custom_command(OUTPUT gz/${name}.gz
    COMMAND "${CMAKE_COMMAND}" -E make_directory gz
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" gz/${name}
    COMMAND "${TEMPCHECK_GZIP}" -9nf gz/${name}
    DEPENDS "${source}"
    VERBATIM)
endfunction()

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
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/MANUAL.txt"
                "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION .)
else()
  install(TARGETS tempcheck RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  set(docdir "${CMAKE_INSTALL_DATADIR}/doc/tempcheck")
  if(TEMPCHECK_GZIP)
    tempcheck_gzip("${TEMPCHECK_MANPAGE}" tempcheck.1)
    install(FILES "${PROJECT_BINARY_DIR}/gz/tempcheck.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    set(docs gz/tempcheck.1.gz)
  elseif(TEMPCHECK_DEB)
    message(FATAL_ERROR "The Debian package needs gzip")
  else()
    message(STATUS "gzip not found: the manual page is installed uncompressed")
    install(FILES "${TEMPCHECK_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  if(TEMPCHECK_DEB)
    # Debian's copyright file, in its machine-readable format, made from
    # LICENSE: the years and holder of its copyright line, then the licence
    # text (which Debian calls Expat), indented, with empty lines as " .".
    string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_text}")
    string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
    configure_file(packaging/copyright.in copyright @ONLY)
    tempcheck_gzip("${PROJECT_SOURCE_DIR}/CHANGELOG" changelog.Debian)
    list(APPEND docs gz/changelog.Debian.gz)
    install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/gz/changelog.Debian.gz"
            DESTINATION "${docdir}")
  else()
    install(FILES LICENSE DESTINATION "${docdir}")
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

set(CPACK_PACKAGE_VENDOR "${copyright_holder}")
set(CPACK_PACKAGE_CONTACT "${TEMPCHECK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION "tempcheck reads one whole number from standard input and answers
on standard output in GBK-encoded Chinese, with no line end: low
temperature when the reading is below zero, normal temperature when it
is zero or above.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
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
set(CPACK_DEBIAN_PACKAGE_RELEASE "${changelog_revision}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's names for the common processors; for others, dpkg's own.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(TEMPCHECK_DEB)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
# Depends: the shared libraries the program links with, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
