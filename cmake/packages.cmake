# The project's own package of this build, TEMPCHECK_PACKAGE, which cpack
# makes: what it carries beyond an install (the licence, the manual page
# compressed as Debian's policy asks, gzip -9n, the .deb's copyright and
# changelog, text for Windows), in the install component "package", which
# cpack alone installs, and CPack's settings, given to it as they are.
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
set(CPACK_PACKAGE_DESCRIPTION "tempcheck reads one whole number from standard input and answers on
standard output, in GBK-encoded Chinese and with no line end, whether it
is below zero. The manual page tells how it reads the number.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
# Packed with one time for every file, the same from one run to the next.
# The tarballs record the packing user as the files' owner (CMake before
# 4.3 has no setting for it): two builds match when one user packs both.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake")
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
elseif(DEFINED tempcheck_system_name)
  set(CPACK_SYSTEM_NAME "${tempcheck_system_name}")
else()
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_PACKAGE_VERSION "${tempcheck_version}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${tempcheck_version}-${CPACK_SYSTEM_NAME}")
if(TEMPCHECK_PACKAGE STREQUAL "TGZ")
  set(package_file "${PROJECT_NAME}-VERSION-${CPACK_SYSTEM_NAME}.tar.gz")
elseif(WIN32)
  set(package_file "${PROJECT_NAME}-VERSION-${CPACK_SYSTEM_NAME}.zip")
endif()
set(CPACK_GENERATOR ${TEMPCHECK_PACKAGE})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# README.md's table of packages has a row for this one, which says
# "glibc X or later" exactly where TEMPCHECK_GLIBC promises X.
file(STRINGS README.md rows REGEX "^\\| `${package_file}`")
string(REGEX MATCHALL "glibc [0-9.]+ or later" said "${rows}")
if(TEMPCHECK_GLIBC)
  set(promised "glibc ${TEMPCHECK_GLIBC} or later")
endif()
if(NOT rows)
  message(FATAL_ERROR "README.md's table of packages has no row for ${package_file}, which this build makes")
elseif(NOT "${said}" STREQUAL "${promised}")
  message(FATAL_ERROR "README.md's row for ${package_file} says \"${said}\", where TEMPCHECK_GLIBC promises "
                      "\"${promised}\"")
endif()
