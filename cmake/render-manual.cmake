# cmake -DGROFF=groff -DPAGE=tempcheck.1 -DOUTPUT=MANUAL.txt -P render-manual.cmake
#
# Renders the manual page as plain text for Windows: what concerns Windows
# in place of what concerns Unix alone (the register windows), 78 columns
# wide, without bold or underlining, with CR LF line ends for Notepad.
# tbl lays out the table of examples; -P-cbou: plain characters, no
# overstriking.
execute_process(COMMAND "${GROFF}" -t -man -Tascii -P-cbou -rLL=78n -rwindows=1 "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "groff failed (${status}) on ${PAGE}: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
