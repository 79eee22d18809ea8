# The project's own package of this build, TEMPCHECK_PACKAGE, which cpack
# makes: what it carries beyond an install (the licence, the manual page
# compressed, Debian's copyright and changelog for the .deb, which
# debian.cmake makes), and CPack's settings, which CPack is given as they
# are, whatever they hold (CPACK_VERBATIM_VARIABLES). What only a package
# carries is the install component "package", which cpack alone installs.
# README.md lists the packages; the name of this one is package-name.txt in
# the build tree, which the release checks against that list before it
# builds anything.

set(package COMPONENT package EXCLUDE_FROM_ALL)
set(docdir "${CMAKE_INSTALL_DATADIR}/doc/tempcheck")

if(WIN32)
  # Text for Notepad, with CR LF line ends, beside the program.
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION . ${package})
else()
  # Compressed as Debian's policy asks: gzip -9n, no name and no time stamp.
  find_program(TEMPCHECK_GZIP gzip)
  if(NOT TEMPCHECK_GZIP)
    message(FATAL_ERROR "The project's packages carry the manual page compressed by gzip, which was not found")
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

  tempcheck_gzip("${TEMPCHECK_MANPAGE}" tempcheck.1)
  install(FILES "${PROJECT_BINARY_DIR}/gz/tempcheck.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  set(docs gz/tempcheck.1.gz)
  if(deb)
    tempcheck_gzip("${PROJECT_BINARY_DIR}/changelog.Debian" changelog.Debian)
    list(APPEND docs gz/changelog.Debian.gz)
    install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/gz/changelog.Debian.gz"
            DESTINATION "${docdir}" ${package})
  else()
    install(FILES LICENSE DESTINATION "${docdir}" ${package})
  endif()
  add_custom_target(docs ALL DEPENDS ${docs})
endif()

set(CPACK_PACKAGE_VENDOR "${copyright_holder}")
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
# The tarballs record the packing user as the files' owner (CMake before
# 4.3 has no setting for it): two builds match when one user packs both.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake")
# A Linux toolchain file names the system as its tarball is to be named;
# Windows' is win64, as CPack would name it.
if(DEFINED tempcheck_system_name)
  set(CPACK_SYSTEM_NAME "${tempcheck_system_name}")
elseif(WIN32)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_PACKAGE_VERSION "${tempcheck_version}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${tempcheck_version}-${CPACK_SYSTEM_NAME}")
if(deb)
  set(package_name "${CPACK_DEBIAN_FILE_NAME}")
elseif(TEMPCHECK_PACKAGE STREQUAL "TGZ")
  set(package_name "${CPACK_PACKAGE_FILE_NAME}.tar.gz")
else()
  set(package_name "${CPACK_PACKAGE_FILE_NAME}.zip")
endif()
set(CPACK_GENERATOR ${TEMPCHECK_PACKAGE})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
file(WRITE "${PROJECT_BINARY_DIR}/package-name.txt" "${package_name}\n")
