# The .deb's maintainer, as Debian wants one: a name and an address. It is
# whoever publishes the package, who sets TEMPCHECK_PACKAGE_CONTACT at
# configure or in the environment. The default is no one's, the project's
# name in the reserved .invalid domain, tempcheck_upstream. The .deb's
# changelog signs the release that it packs with the maintainer's name, and
# each earlier one, as the project made it, with the project's.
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
if(NOT TEMPCHECK_PACKAGE_CONTACT MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT is \"${TEMPCHECK_PACKAGE_CONTACT}\"; it must be Name <address>")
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
