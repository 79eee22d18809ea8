# What a maintainer types, checked as bytes before any use: UTF-8 with no
# character that can end a line, hide text or turn it around. Include this
# NO_POLICY_SCOPE: `cmake -P` and cpack set no policy.
cmake_policy(VERSION 3.25)

# Bytes in hex, a space after each: a UTF-8 character; one refused (C0, DEL,
# C1, U+00AD, 061C, 200B-200F, 2028-202E, 2060, 2066-2069, FDD0-FDEF, FEFF
# and each plane's last two).
string(JOIN "|" text_utf8 "[0-7]. " "c[2-9a-f] [89ab]. " "d. [89ab]. " "e0 [ab]. [89ab]. "
  "e[1-9a-ce-f] [89ab]. [89ab]. " "ed [89]. [89ab]. " "f0 [9ab]. [89ab]. [89ab]. "
  "f[1-3] [89ab]. [89ab]. [89ab]. " "f4 8. [89ab]. [89ab]. ")
string(JOIN "|" text_refused "[01]. " "7f " "c2 [89]. " "c2 ad " "d8 9c " "e2 80 8[b-f] "
  "e2 80 a[8-e] " "e2 81 a[06-9] " "ef b7 [9a]. " "ef bb bf " "ef bf b[ef] " "f. [89ab]f bf b[ef] ")

# Functions, not macros: what they say is not read again as CMake.
function(text_fail what)
  message(FATAL_ERROR " ${what}") # the space: printed as it is
endfunction()

# Stops unless the bytes HEX are text, naming WHERE (WHERE:N, line N, with
# LINES, where LF ends lines), the first character refused, and RULE.
function(text_check where hex rule)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  if(ARGN)
    string(REPLACE "0a " ";" hex "${hex}")
  endif()
  string(REGEX REPLACE "${text_refused}" "! " left "${hex}")
  string(REGEX REPLACE "${text_utf8}" "" left "${left}")
  string(REGEX MATCH "^;*[^;]" line "${left}")
  if(line STREQUAL "")
    return()
  endif()
  string(LENGTH "${line}" line)
  math(EXPR at "${line} - 1")
  list(GET hex ${at} hex)
  if(ARGN)
    string(APPEND where ":${line}")
  endif()
  text_quote(quote "${hex}")
  text_fail("${where}: ${quote_what}, in ${quote}: ${rule}")
endfunction()

# In VAR, the bytes HEX quoted, a character refused as <U+XXXX>, a byte of
# none as <byte XX>, then the code points beyond ASCII shown; in VAR_what,
# the first refused, and what it is.
function(text_quote var hex)
  string(REGEX REPLACE "(..) ?" "\\1 " hex "${hex}")
  string(REGEX MATCHALL "${text_utf8}|.. " chars "${hex}")
  set(quote "")
  set(what "")
  set(beyond "")
  foreach(char IN LISTS chars)
    string(REGEX MATCHALL "[^ ]+" bytes "${char}")
    list(LENGTH bytes n)
    set(mask "255 >> ${n}") # the first byte's bits of the code point
    set(code 0)
    set(values "")
    foreach(byte IN LISTS bytes)
      math(EXPR value 0x${byte})
      list(APPEND values ${value})
      math(EXPR code "${code} << 6 | ${value} & (${mask})")
      set(mask 63)
    endforeach()
    math(EXPR u "${code} | 1 << 24" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x10*(....+)" "U+\\1" u ${u})
    string(TOUPPER "${u}" u)
    set(why "a format character")
    if(char MATCHES "^[89a-f]. $")
      string(TOUPPER "${bytes}" u)
      set(u "byte ${u}")
      set(why "not UTF-8")
    elseif(NOT char MATCHES "^(${text_refused})$")
      string(ASCII ${values} char)
      string(APPEND quote "${char}")
      if(n GREATER 1)
        list(APPEND beyond ${u})
      endif()
      continue()
    elseif(code LESS 160)
      set(why "a control character")
    elseif(code EQUAL 8232)
      set(why "a line separator")
    elseif(code EQUAL 8233)
      set(why "a paragraph separator")
    elseif(u MATCHES "FF[EF]$|FD")
      set(why "a noncharacter")
    endif()
    string(APPEND quote "<${u}>")
    if(NOT what)
      set(what "${u}, ${why}")
    endif()
  endforeach()
  if(beyond)
    list(REMOVE_DUPLICATES beyond)
    list(JOIN beyond ", " beyond)
    set(beyond " (beyond ASCII: ${beyond})")
  endif()
  set(${var} "\"${quote}\"${beyond}" PARENT_SCOPE)
  set(${var}_what "${what}" PARENT_SCOPE)
endfunction()
