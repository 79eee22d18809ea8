# What a maintainer types, checked as bytes before anything uses it: UTF-8
# with no control (C0, DEL, C1), line or paragraph separator, bidirectional
# control, invisible format character or noncharacter, each of which can
# end a line, hide text or turn it around where the text is shown.
# changelog.cmake and maintainer.cmake include this file.
cmake_policy(VERSION 3.25) # with `cmake -P` and cpack too, which set no policy

# Each character taken, as string(HEX) writes it with a space after each
# byte, each alternative whole: no parentheses, of which CMake's patterns
# hold at most nine.
string(JOIN "|" text_takes
  "[2-6][0-9a-f] " "7[0-9a-e] " # ASCII but the controls
  "c2 a[0-9a-ce-f] " "c2 b[0-9a-f] " # U+00A0 to U+00BF but U+00AD; no C1 control
  "c[3-9a-f] [89ab][0-9a-f] " "d[0-79a-f] [89ab][0-9a-f] "
  "d8 [8ab][0-9a-f] " "d8 9[0-9abd-f] " # U+0600 to U+063F but U+061C
  "e0 [ab][0-9a-f] [89ab][0-9a-f] "
  "e[13-9a-ce] [89ab][0-9a-f] [89ab][0-9a-f] "
  "ed [89][0-9a-f] [89ab][0-9a-f] " # U+D000 to U+D7FF, but no surrogate
  # U+2000 to U+207F but U+200B to U+200F, U+2028 to U+202E, U+2060 and U+2066 to U+2069
  "e2 80 8[0-9a] " "e2 80 9[0-9a-f] " "e2 80 a[0-7f] " "e2 80 b[0-9a-f] "
  "e2 81 [89b][0-9a-f] " "e2 81 a[1-5a-f] "
  "e2 8[2-9a-f] [89ab][0-9a-f] " "e2 [9ab][0-9a-f] [89ab][0-9a-f] "
  "ef [89a][0-9a-f] [89ab][0-9a-f] " "ef b[0-6] [89ab][0-9a-f] "
  "ef b7 [8b][0-9a-f] " # U+FDC0 to U+FDFF but U+FDD0 to U+FDEF
  "ef b[89ac-e] [89ab][0-9a-f] "
  "ef bb [89a][0-9a-f] " "ef bb b[0-9a-e] " # U+FEC0 to U+FEFF but U+FEFF
  "ef bf [89a][0-9a-f] " "ef bf b[0-9a-d] " # U+FFC0 to U+FFFF but U+FFFE and U+FFFF
  # U+10000 to U+10FFFF, each plane but its last two
  "f0 [9ab][0-9a-e] [89ab][0-9a-f] [89ab][0-9a-f] "
  "f[1-3] [89ab][0-9a-e] [89ab][0-9a-f] [89ab][0-9a-f] "
  "f4 8[0-9a-e] [89ab][0-9a-f] [89ab][0-9a-f] "
  "f0 [9ab]f [89a][0-9a-f] [89ab][0-9a-f] " "f0 [9ab]f b[0-9a-e] [89ab][0-9a-f] "
  "f0 [9ab]f bf [89a][0-9a-f] " "f0 [9ab]f bf b[0-9a-d] "
  "f[1-3] [89ab]f [89a][0-9a-f] [89ab][0-9a-f] " "f[1-3] [89ab]f b[0-9a-e] [89ab][0-9a-f] "
  "f[1-3] [89ab]f bf [89a][0-9a-f] " "f[1-3] [89ab]f bf b[0-9a-d] "
  "f4 8f [89a][0-9a-f] [89ab][0-9a-f] " "f4 8f b[0-9a-e] [89ab][0-9a-f] "
  "f4 8f bf [89a][0-9a-f] " "f4 8f bf b[0-9a-d] ")

# text_fail(WHAT): stops with WHAT, which begins with a space so that CMake
# prints it as it is, on one line, and a quote in it keeps its spaces.
function(text_fail what)
  message(FATAL_ERROR " ${what}")
endfunction()

# text_check(WHERE HEX RULE [LINES]): stops unless HEX, bytes as file(READ
# HEX) gives them, is text this file takes, naming WHERE, the first
# character it refuses and RULE. With LINES, LF ends a line, and WHERE
# becomes WHERE:LINE.
function(text_check where hex rule)
  string(REGEX REPLACE "(..)" "\\1 " spaced "${hex}")
  string(REGEX REPLACE "${text_takes}" "" left "${spaced}")
  if(ARGN STREQUAL "LINES")
    string(REPLACE "0a " "" refused "${left}")
  else()
    set(refused "${left}")
  endif()
  if(refused STREQUAL "")
    return()
  endif()
  if(ARGN STREQUAL "LINES") # the line: one more than the LFs before its first refused byte
    string(REGEX MATCH "[1-9a-f][0-9a-f] |0[0-9b-f] " first "${left}")
    string(FIND "${left}" "${first}" at)
    math(EXPR before "${at} / 3")
    string(REPLACE "0a " ";" lines "${spaced}")
    list(GET lines ${before} line)
    string(REPLACE " " "" hex "${line}")
    math(EXPR number "${before} + 1")
    set(where "${where}:${number}")
  endif()
  text_show(quote what "${hex}")
  text_fail("${where}: ${what}, in ${quote}: ${rule}")
endfunction()

# text_quote(VAR VALUE): VALUE quoted as text_show quotes it.
function(text_quote var value)
  string(HEX "${value}" hex)
  text_show(quote what "${hex}")
  set(${var} "${quote}" PARENT_SCOPE)
endfunction()

# text_code(VAR NUMBER): U+ and NUMBER in at least four hexadecimal digits.
function(text_code var number)
  math(EXPR digits "${number}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${digits}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" length)
  if(length LESS 4)
    math(EXPR length "4 - ${length}")
    string(REPEAT 0 ${length} zeros)
    set(digits "${zeros}${digits}")
  endif()
  set(${var} "U+${digits}" PARENT_SCOPE)
endfunction()

# text_show(QUOTE WHAT HEX): QUOTE, the text of the bytes HEX in double
# quotes, each character refused written <U+XXXX> and each byte of no UTF-8
# character <byte XX>, then the code points beyond ASCII that it shows as
# they are; WHAT, the first refused and what it is, or empty.
function(text_show quote_var what_var hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(quote "")
  set(what "")
  set(beyond "")
  set(need 0) # continuation bytes to come in the character begun
  foreach(byte IN LISTS bytes ITEMS end)
    set(value -1)
    if(NOT byte STREQUAL "end")
      math(EXPR value "0x${byte}")
    endif()
    if(need GREATER 0 AND value GREATER_EQUAL 128 AND value LESS 192)
      math(EXPR code "(${code} << 6) | (${value} & 63)")
      list(APPEND values ${value})
      string(APPEND read " ${byte}")
      math(EXPR need "${need} - 1")
      if(need EQUAL 0)
        text_show_character()
      endif()
      continue()
    elseif(need GREATER 0)
      set(need 0)
      text_show_bytes("a character cut short")
    endif()
    if(byte STREQUAL "end")
      break()
    endif()
    set(read ${byte})
    set(values ${value})
    set(code ${value})
    if(value LESS 128)
      set(least 0)
      text_show_character()
    elseif(value GREATER_EQUAL 192 AND value LESS 224) # the first of two bytes
      set(need 1)
      set(least 128)
      math(EXPR code "${value} & 31")
    elseif(value GREATER_EQUAL 224 AND value LESS 240) # of three
      set(need 2)
      set(least 2048)
      math(EXPR code "${value} & 15")
    elseif(value GREATER_EQUAL 240 AND value LESS 248) # of four
      set(need 3)
      set(least 65536)
      math(EXPR code "${value} & 7")
    else()
      text_show_bytes("")
    endif()
  endforeach()
  set(quote "\"${quote}\"")
  if(beyond)
    list(REMOVE_DUPLICATES beyond)
    list(JOIN beyond ", " beyond)
    string(APPEND quote " (beyond ASCII: ${beyond})")
  endif()
  set(${quote_var} "${quote}" PARENT_SCOPE)
  set(${what_var} "${what}" PARENT_SCOPE)
endfunction()

# Within text_show, the character read (its bytes, values, code and least
# code), shown as it is, or as <U+XXXX>, or as its bytes.
macro(text_show_character)
  text_code(shown ${code})
  if(code LESS least)
    text_show_bytes("an overlong form of ${shown}")
  elseif(code GREATER_EQUAL 55296 AND code LESS 57344) # U+D800 to U+DFFF
    text_show_bytes("the surrogate ${shown}")
  elseif(code GREATER 1114111) # U+10FFFF
    text_show_bytes("beyond U+10FFFF")
  elseif("${read} " MATCHES "^(${text_takes})$")
    string(ASCII ${values} character)
    string(APPEND quote "${character}")
    if(code GREATER 127)
      list(APPEND beyond ${shown})
    endif()
  else()
    string(APPEND quote "<${shown}>")
    if(what STREQUAL "")
      text_kind(kind ${shown})
      set(what "${shown}, ${kind}")
    endif()
  endif()
endmacro()

# Within text_show, the bytes read, of no UTF-8 character, each shown as
# <byte XX>; the first of them is WHAT where nothing came before, with WHY.
macro(text_show_bytes why)
  string(TOUPPER "${read}" shown_bytes)
  set(shown_why "")
  if(NOT "${why}" STREQUAL "")
    set(shown_why " (${shown_bytes}: ${why})")
  endif()
  string(REPLACE " " ";" shown_bytes "${shown_bytes}")
  foreach(shown_byte IN LISTS shown_bytes)
    string(APPEND quote "<byte ${shown_byte}>")
  endforeach()
  if(what STREQUAL "")
    list(GET shown_bytes 0 shown_byte)
    set(what "byte ${shown_byte}, not UTF-8${shown_why}")
  endif()
endmacro()

# text_kind(VAR U+XXXX): what the character that text_takes refuses is.
function(text_kind var code)
  set(kind "a character that text here may not hold")
  if(code MATCHES "^U\\+00([01].|7F|[89].)$")
    set(kind "a control character")
  elseif(code STREQUAL "U+2028")
    set(kind "a line separator")
  elseif(code STREQUAL "U+2029")
    set(kind "a paragraph separator")
  elseif(code MATCHES "^U\\+(061C|200[EF]|202[A-E]|206[6-9])$")
    set(kind "a bidirectional control")
  elseif(code MATCHES "^U\\+(200[B-D]|2060|FEFF|00AD)$")
    set(kind "an invisible format character")
  elseif(code MATCHES "^U\\+(FD[DE].|(10|[1-9A-F])?FFF[EF])$")
    set(kind "a noncharacter")
  endif()
  if(code STREQUAL "U+0009")
    set(kind "${kind} (a tab)")
  elseif(code STREQUAL "U+000A")
    set(kind "${kind} (a line end)")
  elseif(code STREQUAL "U+000D")
    set(kind "${kind} (a carriage return)")
  endif()
  set(${var} "${kind}" PARENT_SCOPE)
endfunction()
