# The .deb's maintainer, as Debian wants one: a name and an address, on one
# line. It is whoever publishes the package, who sets
# TEMPCHECK_PACKAGE_CONTACT at configure or in the environment. The default
# is no one's, the project's name in the reserved .invalid domain,
# tempcheck_upstream. The .deb's changelog signs the release that it packs
# with the maintainer's name, and each earlier one, as the project made it,
# with the project's.
#
# The value goes into files that programs read (CPack's configuration, the
# .deb's control file and changelog), so it is held to what a name and an
# address need: letters of any script, spaces, and punctuation but for
# double quotes, backquotes, backslashes, dollar signs, semicolons (CMake's
# list separator) and <, > and @ outside the address; no control character,
# no line end.
#
# Run as `cmake -P cmake/maintainer.cmake`, it checks the one that the
# environment gives, as a release does before it builds, and prints it.
set(tempcheck_upstream "tempcheck developers <maintainer@tempcheck.invalid>")
if(DEFINED ENV{TEMPCHECK_PACKAGE_CONTACT})
  set(contact "$ENV{TEMPCHECK_PACKAGE_CONTACT}")
else()
  set(contact "${tempcheck_upstream}")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  set(TEMPCHECK_PACKAGE_CONTACT "${contact}")
else()
  set(TEMPCHECK_PACKAGE_CONTACT "${contact}" CACHE STRING "Maintainer of the Debian package, as Name <address>")
endif()

# Control characters, by their bytes, and the characters that programs
# reading the value would take for more than text.
set(control "")
foreach(byte RANGE 1 31)
  string(ASCII ${byte} character)
  string(APPEND control "${character}")
endforeach()
string(ASCII 127 character)
string(APPEND control "${character}")
set(said "TEMPCHECK_PACKAGE_CONTACT is \"${TEMPCHECK_PACKAGE_CONTACT}\"")
if(TEMPCHECK_PACKAGE_CONTACT MATCHES "[${control}]")
  string(REGEX REPLACE "[${control}]" "?" shown "${TEMPCHECK_PACKAGE_CONTACT}")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT holds a control character or a line end (shown as ?): "
                      "\"${shown}\"; it must be Name <address> on one line")
elseif(TEMPCHECK_PACKAGE_CONTACT MATCHES "[\"`\\$;]" OR TEMPCHECK_PACKAGE_CONTACT MATCHES "\\\\")
  message(FATAL_ERROR "${said}: a name and an address hold no double quote, backquote, backslash, dollar sign "
                      "or semicolon")
elseif(NOT TEMPCHECK_PACKAGE_CONTACT MATCHES "^[^<>@ ]([^<>@]*[^<>@ ])? <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "${said}; it must be Name <address>: a name, a space, and the address in <>")
endif()
if(TEMPCHECK_PACKAGE_CONTACT STREQUAL tempcheck_upstream)
  set(said "The .deb's maintainer: the placeholder \"${tempcheck_upstream}\": a publisher sets \
TEMPCHECK_PACKAGE_CONTACT to a name and address of their own")
else()
  set(said "The .deb's maintainer: ${TEMPCHECK_PACKAGE_CONTACT}")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${said}")
else()
  message(STATUS "${said}")
endif()
