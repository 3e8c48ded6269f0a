# Builds the Windows ZIP from the build and checks that it holds what a Windows user
# needs: both programs, the README for Windows (not the Linux one), the example, the
# palettes, both tilesets, the tile reference with its pictures, the licences.
#   -DBUILD=<the windows build> -DSCRATCH=<folder> -DVERSION=<x.y>
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
run(cpack --config ${BUILD}/CPackConfig.cmake -B ${SCRATCH}/out)
set(zip ${SCRATCH}/out/korvane-${VERSION}-win64.zip)
if(NOT EXISTS ${zip})
  file(GLOB made ${SCRATCH}/out/*)
  message(FATAL_ERROR "no ${zip}; cpack made: ${made}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${SCRATCH}/unpacked
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
foreach(file korvane.exe korvane-convert.exe README.md LICENSE NOTICES.txt town.bmp tileset.png
             tileset-numbered.png palettes/korvane.gpl palettes/korvane.aco palettes/korvane.ase
             palettes/korvane.pal palettes/korvane-swatches.png docs/tiles.md docs/tiles/ring.png
             docs/korvane-convert.md docs/formats.md)
  if(NOT EXISTS ${SCRATCH}/unpacked/${file})
    message(FATAL_ERROR "the ZIP lacks ${file}")
  endif()
endforeach()
file(READ ${SCRATCH}/unpacked/README.md readme)
foreach(said "korvane.exe" "town.bmp" "palettes\\" "What was tested, and how")
  string(FIND "${readme}" "${said}" at)
  if(at LESS 0)
    message(FATAL_ERROR "its README does not say ${said}")
  endif()
endforeach()
# The Linux README's paths, which the ZIP does not have.
foreach(linux "examples/" "scripts/" "man korvane")
  string(FIND "${readme}" "${linux}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "its README names ${linux}, which is not in the ZIP")
  endif()
endforeach()
