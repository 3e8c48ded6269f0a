# korvane_add_maps at configure time: option combinations korvane-convert would refuse
# fail the configure with a message naming the function and the option, and
# OUTPUT_VARIABLE returns every file the target makes, the report and the tileset beside
# the Tiled maps among them.
#   -DMAPS=<KorvaneMaps.cmake> -DSCRATCH=<folder>
# ARGV2, when given, is more of the project's CMakeLists.txt, after the call.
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
${ARGV2}
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(case "SCALE 2|SCALE is for PREVIEW"
             "TILESET art/t.png|TILESET is for PREVIEW, TMX or TMJ"
             "PREVIEW TILE_SIZE 8|TILE_SIZE is for TILESET"
             "TMX TILESET art/t.png NUMBERED_TILESET|TILESET and NUMBERED_TILESET"
             "VARIANTS sideways|VARIANTS is scan or local, not 'sideways'"
             "SEED VARIANTS local|SEED needs a value"
             "SEED 1 VARIANTS|VARIANTS needs a value")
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
set(wanted "${build}/maps/town.bin;${build}/maps/town.preview.png;${build}/maps/town.tmj;${build}/maps/cave.bin;${build}/maps/cave.preview.png;${build}/maps/cave.tmj;${build}/maps/korvane-tileset.png")
if(NOT out MATCHES "outputs: \\[([^]]*)\\]" OR NOT CMAKE_MATCH_1 STREQUAL wanted)
  message(FATAL_ERROR "OUTPUT_VARIABLE holds [${CMAKE_MATCH_1}], not [${wanted}]:\n${out}")
endif()

# REPORT adds each map's report; the Tiled maps' tileset is listed once per folder: TILESET
# copied there, or the template.
foreach(case "REPORT;TMX;TILESET;art/t.png|town.bin;town.tmx;town.report.json;cave.bin;cave.tmx;cave.report.json;t.png"
             "TMJ|town.bin;town.tmj;cave.bin;cave.tmj;korvane-tileset.png"
             "TMX;NUMBERED_TILESET|town.bin;town.tmx;cave.bin;cave.tmx;korvane-tileset-numbered.png")
  string(REPLACE "|" ";;" case "${case}")
  string(REGEX MATCH "^(.*);;(.*)$" case "${case}")
  set(arguments "${CMAKE_MATCH_1};OUTPUT_VARIABLE;made")
  set(wanted "")
  foreach(file IN LISTS CMAKE_MATCH_2)
    list(APPEND wanted "${build}/maps/${file}")
  endforeach()
  configure(outputs "${arguments}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "[${arguments}] failed to configure:\n${out}")
  endif()
  if(NOT out MATCHES "outputs: \\[([^]]*)\\]" OR NOT CMAKE_MATCH_1 STREQUAL wanted)
    message(FATAL_ERROR "[${arguments}] OUTPUT_VARIABLE holds [${CMAKE_MATCH_1}], not [${wanted}]:\n${out}")
  endif()
endforeach()

# STRICT, STRICT_SHAPES, REPORT and VARIANTS reach korvane-convert, and the Tiled maps are
# made with the copy of TILESET beside them.
configure(options "STRICT;STRICT_SHAPES;REPORT;VARIANTS;local;TMX;TILESET;art/t.png")
file(GLOB_RECURSE rules ${SCRATCH}/options/build/CMakeFiles/*build.make)
set(commands "")
foreach(rule IN LISTS rules)
  file(READ ${rule} text)
  string(APPEND commands "${text}")
endforeach()
set(made ${SCRATCH}/options/build/maps)
foreach(expected "--variants local --strict --strict-shapes" "--report ${made}/town.report.json"
                 "--tileset ${made}/t.png -o ${made}/town.bin"
                 "-E copy ${SCRATCH}/options/art/t.png ${made}/t.png")
  string(FIND "${commands}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "no build rule runs \"${expected}\":\n${commands}")
  endif()
endforeach()

# Two tilesets of one file name cannot both be beside the maps of one folder, nor a
# tileset where the template goes or where a map's own file is made.
foreach(case "TMX;TILESET;art/t.png|korvane_add_maps(TARGET more TMX TILESET other/t.png SOURCES maps/x.png)|other/t.png and art/t.png would both be ${SCRATCH}/clash/build/maps/t.png"
             "TMX|korvane_add_maps(TARGET more TMJ TILESET art/korvane-tileset.png SOURCES maps/x.png)|art/korvane-tileset.png and the template korvane-tileset.png would both be ${SCRATCH}/clash/build/maps/korvane-tileset.png"
             "PREVIEW;TMX;TILESET;art/town.preview.png||art/town.preview.png would be ${SCRATCH}/clash/build/maps/town.preview.png, the tileset of the Tiled maps there, which maps/town.bmp makes as well"
             "TMX;TILESET;art/x.preview.png|korvane_add_maps(TARGET more PREVIEW SOURCES maps/x.png)|maps/x.png makes ${SCRATCH}/clash/build/maps/x.preview.png, where art/x.preview.png goes as the tileset")
  string(REPLACE "|" ";;" case "${case}")
  string(REGEX MATCH "^(.*);;(.*);;(.*)$" case "${case}")
  set(arguments "${CMAKE_MATCH_1}")
  set(second "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  configure(clash "${arguments}" "${second}")
  string(REPLACE "\n" " " said "${out}")
  string(REGEX REPLACE " +" " " said "${said}")
  string(FIND "${said}" "korvane_add_maps: ${expected}" at)
  if(rc EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "[${arguments}] then [${second}] configured (${rc}) without \"${expected}\":\n${out}")
  endif()
endforeach()

# One tileset copied beside the maps of two targets, one of them in another folder, the
# second reaching it through a link: one rule copies it, and either target builds alone.
set(dir ${SCRATCH}/shared)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir}/maps ${dir}/art)
file(WRITE ${dir}/art/t.png "")
file(CREATE_LINK art ${dir}/link SYMBOLIC)
foreach(picture town.bmp cave.png dune.png)
  file(WRITE ${dir}/maps/${picture} "")
endforeach()
file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(MapsTest NONE)
add_executable(korvane-convert IMPORTED GLOBAL)
set_target_properties(korvane-convert PROPERTIES IMPORTED_LOCATION /bin/true)
include(${MAPS})
korvane_add_maps(TARGET first TMX TILESET art/t.png SOURCES maps/town.bmp)
korvane_add_maps(TARGET second TMX TILESET art/t.png SOURCES maps/cave.png)
add_subdirectory(maps)
")
file(WRITE ${dir}/maps/CMakeLists.txt "korvane_add_maps(TARGET third TMJ TILESET ../link/t.png SOURCES dune.png)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -G "Unix Makefiles" -S ${dir} -B ${dir}/build
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "one tileset through its path and a link failed to configure:\n${out}")
endif()
file(GLOB_RECURSE rules ${dir}/build/CMakeFiles/*build.make ${dir}/build/maps/CMakeFiles/*build.make)
set(copies 0)
foreach(rule IN LISTS rules)
  file(STRINGS ${rule} lines REGEX "-E copy ")
  list(LENGTH lines count)
  math(EXPR copies "${copies} + ${count}")
endforeach()
if(NOT copies EQUAL 1)
  message(FATAL_ERROR "${copies} build rules copy the tileset, not one")
endif()
foreach(target third second)
  file(REMOVE ${dir}/build/maps/t.png)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/build/maps/t.png)
    message(FATAL_ERROR "${target} alone built (${rc}) without the tileset beside its maps:\n${out}")
  endif()
endforeach()
