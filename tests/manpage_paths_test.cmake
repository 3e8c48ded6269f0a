# The manual page names the installed files under any prefix as it is spelt: spaces (one
# or more), a quote, a backslash or a leading dot in a folder's name print as they are.
#   -DCONVERT=<korvane-convert> -DMAKE_MANPAGE=<make_manpage.cmake> -DTEMPLATE=<page.1.in>
#   -DPALETTE=<korvane.gpl> -DSCRATCH=<folder>
file(MAKE_DIRECTORY ${SCRATCH})
foreach(prefix "/opt/my  games" "/opt/it's \"x\"" "/opt/back\\fBslash" "/opt/.hidden")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCONVERT=${CONVERT} -DTEMPLATE=${TEMPLATE}
                          -DOUT=${SCRATCH}/page.1 -DVERSION=1.0 -DPALETTE=${PALETTE}
                          "-DDATADIR=${prefix}/share" "-DDOCDIR=${prefix}/share/doc/korvane"
                          -P ${MAKE_MANPAGE}
                  RESULT_VARIABLE rc ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no manual page under [${prefix}]:\n${out}")
  endif()
  execute_process(COMMAND groff -k -man -ww -Tutf8 -P-cbou ${SCRATCH}/page.1
                  OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
  if(NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff finds fault with the page under [${prefix}]:\n${warnings}")
  endif()
  string(REGEX REPLACE "\n +" " " page "${page}")
  foreach(path "${prefix}/share/doc/korvane/tiles.md." "${prefix}/share/korvane/palettes/"
               "${prefix}/share/korvane/tileset-numbered.png")
    string(FIND "${page}" "${path}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the page under [${prefix}] does not name ${path}:\n${page}")
    endif()
  endforeach()
endforeach()
