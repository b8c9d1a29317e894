# cmake -DTEMPLATE=<page.in> -DHELP=<help.txt> -DVERSION=<x.y.z> -DOUTPUT=<page> -P ManPage.cmake
# Puts the program's help text, verbatim, into its manual page: the help is
# written once, and the page is made from it.
file(READ "${HELP}" help)
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
# A line that starts with a dot or an apostrophe would be read as a request.
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
file(READ "${TEMPLATE}" page)
string(REPLACE "@HELP@" "${help}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
