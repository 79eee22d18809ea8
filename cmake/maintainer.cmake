# The .deb's maintainer: TEMPCHECK_PACKAGE_CONTACT, else tempcheck_upstream
# (who signs older releases), which `cmake -P` (a release) refuses. Held in
# CPack's configuration: no " ` \ $ or ;.
include(${CMAKE_CURRENT_LIST_DIR}/text.cmake NO_POLICY_SCOPE)
set(tempcheck_upstream "tempcheck developers <maintainer@tempcheck.invalid>")
set(contact "${tempcheck_upstream}")
if(DEFINED ENV{TEMPCHECK_PACKAGE_CONTACT})
  set(contact "$ENV{TEMPCHECK_PACKAGE_CONTACT}")
endif()
set(TEMPCHECK_PACKAGE_CONTACT "${contact}" CACHE STRING "The .deb's maintainer, Name <address>")
set(contact "${TEMPCHECK_PACKAGE_CONTACT}")
string(HEX "${contact}" contact_hex)
text_quote("${contact_hex}")
if(text_what)
  text_fail("TEMPCHECK_PACKAGE_CONTACT: ${text_what}, in ${text_quoted}")
elseif(contact MATCHES "[\"`$;\\]" OR NOT contact MATCHES "^[^<>@ ]([^<>@]*[^<>@ ])? <[^<>@ ]+@[^<>@ ]+>$")
  text_fail("TEMPCHECK_PACKAGE_CONTACT is ${text_quoted}; it must be Name <address>, with no double quote, \
backquote, backslash, dollar sign or semicolon")
elseif(CMAKE_SCRIPT_MODE_FILE AND contact STREQUAL tempcheck_upstream)
  text_fail("TEMPCHECK_PACKAGE_CONTACT is not set: a release's .deb names its publisher")
endif()
text_print("The .deb's maintainer: ${contact}\n")
