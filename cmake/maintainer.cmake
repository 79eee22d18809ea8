# The .deb's maintainer, Name <address>: whoever publishes it, who sets
# TEMPCHECK_PACKAGE_CONTACT; without it, tempcheck_upstream, which also signs
# the older releases in its changelog, and which a release refuses (`cmake
# -P` on this file). The value reaches CPack's configuration and the .deb,
# so it is text on one line (text.cmake) with no " ` \ $ or ;.
cmake_policy(VERSION 3.25) # with `cmake -P` and cpack too, which set no policy
include("${CMAKE_CURRENT_LIST_DIR}/text.cmake")
set(tempcheck_upstream "tempcheck developers <maintainer@tempcheck.invalid>")
set(contact "${tempcheck_upstream}")
if(DEFINED ENV{TEMPCHECK_PACKAGE_CONTACT})
  set(contact "$ENV{TEMPCHECK_PACKAGE_CONTACT}")
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(TEMPCHECK_PACKAGE_CONTACT "${contact}" CACHE STRING "Maintainer of the Debian package, as Name <address>")
  set(contact "${TEMPCHECK_PACKAGE_CONTACT}")
endif()
string(HEX "${contact}" contact_hex)
text_check(TEMPCHECK_PACKAGE_CONTACT "${contact_hex}" "it must be Name <address>, UTF-8 text on one line")
if(contact MATCHES "[\"`$;]" OR contact MATCHES "\\\\")
  text_quote(contact_shown "${contact}")
  text_fail("TEMPCHECK_PACKAGE_CONTACT is ${contact_shown}: a name and an address hold no double quote, backquote, \
backslash, dollar sign or semicolon")
elseif(NOT contact MATCHES "^[^<>@ ]([^<>@]*[^<>@ ])? <[^<>@ ]+@[^<>@ ]+>$")
  text_quote(contact_shown "${contact}")
  text_fail("TEMPCHECK_PACKAGE_CONTACT is ${contact_shown}; it must be Name <address>: a name, a space, and the \
address in <>")
elseif(CMAKE_SCRIPT_MODE_FILE AND contact STREQUAL tempcheck_upstream)
  text_fail("TEMPCHECK_PACKAGE_CONTACT is not set: a release's .deb names its publisher as its maintainer, \
Name <address>")
elseif(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "The .deb's maintainer: ${contact}")
endif()
