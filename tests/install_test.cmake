# Installs the build into a scratch prefix: the manual pages name the files under that
# prefix, not the configured one, each file they name is installed, and the tilesets,
# the report's schema and the tile reference with its pictures are the committed ones.
#   -DBUILD=<Korvane's build> -DSOURCE=<sources> -DSCRATCH=<folder> -DUI=<ON|OFF>
include(${CMAKE_CURRENT_LIST_DIR}/manual_files.cmake)
file(REMOVE_RECURSE ${SCRATCH})
set(root "${SCRATCH}/a prefix") # a space in it must stay in the pages' names
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${root}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# Each page with the fewest installed files it names.
set(pages korvane-convert:6)
if(UI)
  list(APPEND pages korvane:4)
endif()
foreach(entry IN LISTS pages)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 fewest)
  file(GLOB installed ${root}/share/man/man1/${page}.1*)
  if(NOT installed)
    message(FATAL_ERROR "no manual page ${page}(1) installed in ${root}/share/man/man1")
  endif()
  check_manual_files(${installed} ${root} ${root} ${fewest})
endforeach()

foreach(pair "examples/tileset.png;share/korvane/tileset.png"
             "examples/tileset-numbered.png;share/korvane/tileset-numbered.png"
             "docs/report.schema.json;share/korvane/report.schema.json"
             "docs/tiles.md;share/doc/korvane/tiles.md")
  list(GET pair 0 committed)
  list(GET pair 1 path)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/${committed} ${root}/${path}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${root}/${path} is not ${committed}")
  endif()
endforeach()
# Every picture the tile reference shows is beside it.
file(STRINGS ${SOURCE}/docs/tiles.md lines REGEX "\\]\\(tiles/")
string(REGEX MATCHALL "\\(tiles/[^)]+\\)" shown "${lines}")
list(LENGTH shown count)
if(count LESS 2)
  message(FATAL_ERROR "found no pictures in the tile reference")
endif()
foreach(link IN LISTS shown)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" picture "${link}")
  if(NOT EXISTS ${root}/share/doc/korvane/${picture})
    message(FATAL_ERROR "the installed tile reference shows ${picture}, which is not beside it")
  endif()
endforeach()
