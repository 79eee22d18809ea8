# The .deb's maintainer, Name <address>: whoever publishes it, who sets
# TEMPCHECK_PACKAGE_CONTACT; without it, tempcheck_upstream, which also signs
# the older releases in its changelog, and which a release refuses (`cmake
# -P` on this file). The value reaches CPack's configuration and the .deb,
# so it holds no C0 or C1 control, U+2028 or U+2029, " ` \ $ or ;.
set(tempcheck_upstream "tempcheck developers <maintainer@tempcheck.invalid>")
set(contact "${tempcheck_upstream}")
if(DEFINED ENV{TEMPCHECK_PACKAGE_CONTACT})
  set(contact "$ENV{TEMPCHECK_PACKAGE_CONTACT}")
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(TEMPCHECK_PACKAGE_CONTACT "${contact}" CACHE STRING "Maintainer of the Debian package, as Name <address>")
  set(contact "${TEMPCHECK_PACKAGE_CONTACT}")
endif()
string(HEX "${contact}" bytes)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
if(bytes MATCHES "(^| )([01].|7f|c2 [89].|e2 80 a[89]) ")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT holds a control character or a line end, bytes ${CMAKE_MATCH_2}: "
                      "it must be Name <address> on one line")
elseif(contact MATCHES "[\"`$;]" OR contact MATCHES "\\\\")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT is \"${contact}\": a name and an address hold no double quote, backquote, backslash, dollar sign "
                      "or semicolon")
elseif(NOT contact MATCHES "^[^<>@ ]([^<>@]*[^<>@ ])? <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT is \"${contact}\"; it must be Name <address>: a name, a space, and the address in <>")
elseif(CMAKE_SCRIPT_MODE_FILE AND contact STREQUAL tempcheck_upstream)
  message(FATAL_ERROR "TEMPCHECK_PACKAGE_CONTACT is not set: a release's .deb names its publisher as its maintainer, "
                      "Name <address>")
elseif(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "The .deb's maintainer: ${contact}")
endif()
