# cmake -DPAGE=tempcheck.1 -DOUTPUT=packaging/MANUAL.txt [-DCHECK=ON] -P render-manual.cmake
#
# Renders the manual page as plain text, 78 columns wide, without bold or
# underlining, into OUTPUT; with CHECK, says instead whether OUTPUT holds
# that rendering already. Another groff lays the page out a little
# differently, so the text is made with the groff below; checking with
# another one is skipped.
set(groff_version 1.22.4)

find_program(groff groff)
if(NOT groff)
  message("skipped: groff is not installed")
  return()
endif()
execute_process(COMMAND "${groff}" --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "^GNU groff version ([^\n]+)")
  message(FATAL_ERROR "cannot tell groff's version from: ${version}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL groff_version)
  if(CHECK)
    message("skipped: packaging/MANUAL.txt comes from groff ${groff_version}, and this is ${CMAKE_MATCH_1}")
    return()
  endif()
  message(FATAL_ERROR "groff ${groff_version} renders packaging/MANUAL.txt, and this is ${CMAKE_MATCH_1}; "
                      "to move to it, change groff_version in ${CMAKE_CURRENT_LIST_FILE}")
endif()

# tbl for the table of examples; -P-cbou: plain characters, no overstriking.
execute_process(COMMAND "${groff}" -t -man -Tascii -P-cbou -rLL=78n "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "groff failed (${status}) on ${PAGE}: ${warnings}")
endif()
if(CHECK)
  file(READ "${OUTPUT}" committed)
  if(NOT text STREQUAL committed)
    message(FATAL_ERROR "${OUTPUT} is not the rendering of ${PAGE}: "
                        "cmake --build --preset default --target manual-text renews it")
  endif()
  message("${OUTPUT} is the rendering of ${PAGE}")
else()
  file(WRITE "${OUTPUT}" "${text}")
endif()
