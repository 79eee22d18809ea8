# What `cmake --install` puts where: the program and its manual page, as it
# is for a distribution to compress; on Windows, as text that groff renders.
include(GNUInstallDirs)
# Directories are packed with the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(tempcheck.1.in tempcheck.1 @ONLY)
set(TEMPCHECK_MANPAGE "${PROJECT_BINARY_DIR}/tempcheck.1")
if(NOT WIN32)
  install(TARGETS tempcheck)
  if(NOT TEMPCHECK_PACKAGE)
    install(FILES "${TEMPCHECK_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  return()
endif()
install(TARGETS tempcheck RUNTIME DESTINATION .)
find_program(TEMPCHECK_GROFF groff)
if(TEMPCHECK_GROFF)
  add_custom_command(OUTPUT MANUAL.txt
    COMMAND "${CMAKE_COMMAND}" "-DGROFF=${TEMPCHECK_GROFF}" "-DPAGE=${TEMPCHECK_MANPAGE}" "-DOUTPUT=MANUAL.txt"
            "-DTITLE=tempcheck.exe ${tempcheck_version} (${changelog_date})" -P "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake"
    DEPENDS "${TEMPCHECK_MANPAGE}" "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake" VERBATIM)
  add_custom_target(manual-text ALL DEPENDS MANUAL.txt)
  install(FILES "${PROJECT_BINARY_DIR}/MANUAL.txt" DESTINATION .)
elseif(TEMPCHECK_PACKAGE)
  message(FATAL_ERROR "The zip carries the manual page as text, which groff renders: install groff")
endif()
