# korvane_add_maps at configure time: option combinations korvane-convert would refuse
# fail the configure with a message naming the function and the option, and
# OUTPUT_VARIABLE returns every file the target makes.
#   -DMAPS=<KorvaneMaps.cmake> -DSCRATCH=<folder>
function(configure name arguments)
  set(dir ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/maps)
  file(WRITE ${dir}/maps/town.bmp "")
  file(WRITE ${dir}/maps/cave.png "")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(MapsTest NONE)
add_executable(korvane-convert IMPORTED)
set_target_properties(korvane-convert PROPERTIES IMPORTED_LOCATION /bin/true)
include(${MAPS})
korvane_add_maps(TARGET maps ${arguments} SOURCES maps/town.bmp maps/cave.png)
message(STATUS \"outputs: [\${made}]\")
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(case "SCALE 2|SCALE is for PREVIEW"
             "TILESET art/t.png|TILESET is for PREVIEW, TMX or TMJ"
             "PREVIEW TILE_SIZE 8|TILE_SIZE is for TILESET"
             "TMX TILESET art/t.png NUMBERED_TILESET|TILESET and NUMBERED_TILESET")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 expected)
  separate_arguments(arguments)
  configure(refused "${arguments}")
  if(rc EQUAL 0 OR NOT out MATCHES "korvane_add_maps: ${expected}")
    message(FATAL_ERROR "[${arguments}] configured (${rc}) without \"${expected}\":\n${out}")
  endif()
endforeach()

configure(outputs "PREVIEW;TMJ;OUTPUT_VARIABLE;made")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "OUTPUT_VARIABLE failed to configure:\n${out}")
endif()
set(build ${SCRATCH}/outputs/build)
set(wanted "${build}/maps/town.bin;${build}/maps/town.preview.png;${build}/maps/town.tmj;${build}/maps/cave.bin;${build}/maps/cave.preview.png;${build}/maps/cave.tmj")
if(NOT out MATCHES "outputs: \\[([^]]*)\\]" OR NOT CMAKE_MATCH_1 STREQUAL wanted)
  message(FATAL_ERROR "OUTPUT_VARIABLE holds [${CMAKE_MATCH_1}], not [${wanted}]:\n${out}")
endif()
