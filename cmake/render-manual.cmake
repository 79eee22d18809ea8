# cmake -DGROFF= -DPAGE= -DOUTPUT= -DTITLE= -P render-manual.cmake: the page
# as Windows help (the register windows), plain text on one page, headed by
# TITLE instead of a Unix section's header and footer, with CR LF line ends.
execute_process(COMMAND "${GROFF}" -t -man -Tascii -P-cbou -rLL=78n -rcR=1 -rwindows=1 "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings COMMAND_ERROR_IS_FATAL ANY)
if(warnings)
  message(FATAL_ERROR "groff warned on ${PAGE}: ${warnings}")
endif()
string(FIND "${text}" "\n" end)
string(SUBSTRING "${text}" ${end} -1 text)
string(REGEX REPLACE "\n[^\n]+\n*$" "\n" text "${TITLE}${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
