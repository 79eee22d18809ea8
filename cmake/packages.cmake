# The package: beyond an install, in the component "package", the licence,
# the manual page as gzip -9n makes it (Debian's policy), the .deb's
# copyright and changelog, or Windows' texts; and CPack's settings.
set(package COMPONENT package EXCLUDE_FROM_ALL)
if(WIN32)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION . ${package})
else()
  find_program(TEMPCHECK_GZIP gzip REQUIRED)
  function(tempcheck_gzip source name)
    add_custom_command(OUTPUT gz/${name}.gz
      COMMAND "${CMAKE_COMMAND}" -E make_directory gz
      COMMAND "${CMAKE_COMMAND}" -E copy "${source}" gz/${name}
      COMMAND "${TEMPCHECK_GZIP}" -9nf gz/${name}
      DEPENDS "${source}" VERBATIM)
  endfunction()
  tempcheck_gzip("${TEMPCHECK_MANPAGE}" tempcheck.1)
  install(FILES "${PROJECT_BINARY_DIR}/gz/tempcheck.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  set(docs gz/tempcheck.1.gz)
  if(deb)
    tempcheck_gzip("${PROJECT_BINARY_DIR}/changelog.Debian" changelog.Debian)
    list(APPEND docs gz/changelog.Debian.gz)
    install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/gz/changelog.Debian.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tempcheck" ${package})
  else()
    install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tempcheck" ${package})
  endif()
  add_custom_target(docs ALL DEPENDS ${docs})
endif()

set(CPACK_PACKAGE_VENDOR "${copyright_holder}")
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
# One time for every file; the tarballs record the packing user as the
# owner (CMake before 4.3 cannot set it), so one user must pack both builds.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake")
set(CPACK_PACKAGE_VERSION "${tempcheck_version}")
# The file as TEMPCHECK_PACKAGE names it, which README.md's table names too.
string(REGEX REPLACE "[.](zip|tar[.]gz|deb)$" "" CPACK_PACKAGE_FILE_NAME "${package_file}")
set(CPACK_DEBIAN_FILE_NAME "${package_file}")
string(REPLACE "tar.gz" "TGZ" CPACK_GENERATOR "${package_kind}")
string(TOUPPER "${CPACK_GENERATOR}" CPACK_GENERATOR)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
