# cmake -DPAGE=tempcheck.1 -DOUTPUT=packaging/MANUAL.txt [-DCHECK=ON] -P render-manual.cmake
#
# Renders the manual page as plain text, 78 columns wide, without bold or
# underlining, into OUTPUT; with CHECK, says instead whether OUTPUT holds
# that rendering already. groff 1.22 and 1.23 break the lines alike, but
# spread the spaces of a justified line differently and leave other blank
# lines around the header, the footer and tables; the check looks past
# those. Another groff may break lines differently, so it is not used.
set(groff_versions 1.22 1.23)

find_program(groff groff)
if(NOT groff)
  message("skipped: groff is not installed")
  return()
endif()
execute_process(COMMAND "${groff}" --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "^GNU groff version ([0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "cannot tell groff's version from: ${version}")
endif()
list(FIND groff_versions "${CMAKE_MATCH_1}" known)
if(known EQUAL -1)
  string(REPLACE ";" " or " known "${groff_versions}")
  set(why "packaging/MANUAL.txt is laid out by groff ${known}, and this is groff ${CMAKE_MATCH_1}")
  if(CHECK)
    message("skipped: ${why}")
    return()
  endif()
  message(FATAL_ERROR "${why}; to move to it, add it to groff_versions in ${CMAKE_CURRENT_LIST_FILE}")
endif()

# tbl for the table of examples; -P-cbou: plain characters, no overstriking.
execute_process(COMMAND "${groff}" -t -man -Tascii -P-cbou -rLL=78n "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "groff failed (${status}) on ${PAGE}: ${warnings}")
endif()
if(NOT CHECK)
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()

# The lines that are not blank, each with a single space between words.
function(words text var)
  string(REGEX REPLACE "([^ \n]) +" "\\1 " text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
file(READ "${OUTPUT}" committed)
words("${text}" rendered)
words("${committed}" committed)
if(NOT rendered STREQUAL committed)
  message(FATAL_ERROR "${OUTPUT} is not the rendering of ${PAGE}: "
                      "cmake --build --preset default --target manual-text renews it")
endif()
message("${OUTPUT} is the rendering of ${PAGE}")
