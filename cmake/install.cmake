# The manual page, and what `cmake --install` puts where: the program and
# its manual. A distribution compresses manual pages its own way, so a plain
# install leaves the page as it is; the project's packages carry it
# compressed (packages.cmake).

include(GNUInstallDirs)
# Directories are packed with the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual page, with the version and date of this release.
configure_file(tempcheck.1.in tempcheck.1 @ONLY)
set(TEMPCHECK_MANPAGE "${PROJECT_BINARY_DIR}/tempcheck.1")

# Renders the manual page as the text that Windows installs, kept in
# packaging/ since a Windows build machine has no groff; the test
# manual-text sees that it is up to date.
find_program(TEMPCHECK_GROFF groff)
if(TEMPCHECK_GROFF)
  add_custom_target(manual-text
    COMMAND "${CMAKE_COMMAND}" "-DPAGE=${TEMPCHECK_MANPAGE}" "-DOUTPUT=${PROJECT_SOURCE_DIR}/packaging/MANUAL.txt"
            -P "${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake"
    COMMENT "Rendering the manual page into packaging/MANUAL.txt")
endif()

if(WIN32)
  install(TARGETS tempcheck RUNTIME DESTINATION .)
  # tempcheck_crlf(SOURCE): the text file SOURCE, from the source tree, as
  # NAME.txt in the build tree with CR LF line ends, for Notepad.
  function(tempcheck_crlf source)
    get_filename_component(name "${source}" NAME_WE)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/${name}.txt" "${content}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  endfunction()
  tempcheck_crlf(packaging/MANUAL.txt)
  install(FILES "${PROJECT_BINARY_DIR}/MANUAL.txt" DESTINATION .)
else()
  install(TARGETS tempcheck RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  if(NOT TEMPCHECK_PACKAGE)
    install(FILES "${TEMPCHECK_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
endif()
