# The manual page, and what `cmake --install` puts where: the program and
# its manual. A plain install leaves the page as it is, for a distribution
# to compress its own way; the project's packages carry it compressed
# (packages.cmake), and on Windows as text.
include(GNUInstallDirs)
# Directories are packed with the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(tempcheck.1.in tempcheck.1 @ONLY)
set(TEMPCHECK_MANPAGE "${PROJECT_BINARY_DIR}/tempcheck.1")

if(NOT WIN32)
  install(TARGETS tempcheck RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  if(NOT TEMPCHECK_PACKAGE)
    install(FILES "${TEMPCHECK_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  return()
endif()
install(TARGETS tempcheck RUNTIME DESTINATION .)
# Windows has no man: there the page is text, MANUAL.txt, which groff
# renders. The zip must carry it; a plain install without groff holds the
# program alone.
find_program(TEMPCHECK_GROFF groff)
if(TEMPCHECK_GROFF)
  add_custom_command(OUTPUT MANUAL.txt
    COMMAND "${CMAKE_COMMAND}" "-DGROFF=${TEMPCHECK_GROFF}" "-DPAGE=${TEMPCHECK_MANPAGE}" "-DOUTPUT=${PROJECT_BINARY_DIR}/MANUAL.txt"
            "-DTITLE=tempcheck.exe ${tempcheck_version} (${changelog_date})" -P "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake"
    DEPENDS "${TEMPCHECK_MANPAGE}" "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake"
    COMMENT "Rendering the manual page as text" VERBATIM)
  add_custom_target(manual-text ALL DEPENDS MANUAL.txt)
  install(FILES "${PROJECT_BINARY_DIR}/MANUAL.txt" DESTINATION .)
elseif(TEMPCHECK_PACKAGE)
  message(FATAL_ERROR "The zip carries the manual page as text, which groff renders: install groff")
endif()
