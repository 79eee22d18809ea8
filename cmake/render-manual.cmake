# cmake -DGROFF=groff -DPAGE=tempcheck.1 -DOUTPUT=MANUAL.txt -DTITLE=... -P render-manual.cmake
#
# The manual page as Windows help: what concerns Windows in place of what
# concerns Unix alone (the register windows), 78 columns of plain text
# (-P-cbou: no bold, underlining or overstriking) with CR LF line ends for
# Notepad, on one page (cR) headed by TITLE instead of a Unix section's
# header and footer.
execute_process(COMMAND "${GROFF}" -t -man -Tascii -P-cbou -rLL=78n -rcR=1 -rwindows=1 "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "groff failed (${status}) on ${PAGE}: ${warnings}")
endif()
string(FIND "${text}" "\n" end)
string(SUBSTRING "${text}" ${end} -1 text)
string(PREPEND text "${TITLE}")
string(REGEX REPLACE "\n[^\n]+\n*$" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
