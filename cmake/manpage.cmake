# Writes a manual page from a program's --help: cmake -DPROGRAM=path -DNAME=vok-install
# -DSUMMARY="..." -DOUT=file.1 -DVERSION=1.0.0 -P manpage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help gave no help (status ${result})")
endif()
# roff: a backslash is written \e, a line must not begin with "." or "'".
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUT}
     ".TH ${title} 1 \"\" \"VOK installation kit ${VERSION}\" \"User Commands\"\n"
     ".SH NAME\n${NAME} \\- ${SUMMARY}\n"
     ".SH DESCRIPTION\n.nf\n${help}.fi\n")
