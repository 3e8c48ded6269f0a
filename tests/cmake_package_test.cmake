# Installs the build into a staged prefix, then builds the example project against it with
# GENERATOR as a game project would: the maps equal korvane-convert's own, a second build
# has nothing to do, and a changed picture remakes its map alone. A game project then
# builds with STRICT, STRICT_SHAPES and REPORT, and installs Tiled maps that
# tmxrasterizer draws with their tiles.
#   -DBUILD=<Korvane's build> -DSOURCE=<Korvane's sources> -DSCRATCH=<folder> -DGENERATOR=<name>
#   -DSAME_PIXELS=<korvane_same_pixels>

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(check_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

function(mtime path var)
  run(stat -c %.9Y ${path})
  string(STRIP "${out}" out)
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# The lines of a build's output that say a map is being made.
function(conversions output var)
  string(REGEX MATCHALL "Converting [^\n]* to a map" found "${output}")
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
set(convert ${prefix}/bin/korvane-convert)
file(COPY ${SOURCE}/examples/cmake-project/ DESTINATION ${SCRATCH}/src)

# The outputs this korvane-convert can make besides the map.
run(${convert} --help)
set(help "${out}")
set(map_options "")
set(direct_options "")
set(suffixes .bin)
foreach(pair "PREVIEW;--preview;.preview.png" "TMX;--tmx;.tmx" "TMJ;--tmj;.tmj")
  list(GET pair 0 keyword)
  list(GET pair 1 flag)
  list(GET pair 2 suffix)
  string(FIND "${help}" "${flag}" at)
  if(at GREATER_EQUAL 0)
    list(APPEND map_options ${keyword})
    list(APPEND direct_options ${flag})
    list(APPEND suffixes ${suffix})
  endif()
endforeach()
message(STATUS "Map options: ${map_options}")

set(example ${SCRATCH}/example)
# A list would not pass through the command line whole.
file(WRITE ${SCRATCH}/options.cmake "set(MAP_OPTIONS \"${map_options}\" CACHE STRING \"\")\n")
run(${CMAKE_COMMAND} -C ${SCRATCH}/options.cmake -S ${SCRATCH}/src -B ${example} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
file(STRINGS ${example}/CMakeCache.txt found REGEX "^Korvane_DIR:")
if(NOT found STREQUAL "Korvane_DIR:PATH=${prefix}/share/cmake/Korvane")
  message(FATAL_ERROR "the example found another Korvane: ${found}")
endif()

run(${CMAKE_COMMAND} --build ${example})
conversions("${out}" made)
list(LENGTH made count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the first build made ${count} maps, not 2:\n${out}")
endif()

# The same picture and seed give the same files as korvane-convert run by hand.
file(MAKE_DIRECTORY ${SCRATCH}/direct)
foreach(name town cave)
  run(${convert} -q --seed 1 ${direct_options} -o ${SCRATCH}/direct/${name}.bin
      ${SCRATCH}/src/maps/${name}.bmp)
  foreach(suffix IN LISTS suffixes)
    check_same(${example}/maps/${name}${suffix} ${SCRATCH}/direct/${name}${suffix})
  endforeach()
endforeach()

# The Tiled maps share the template beside them, which one rule alone makes.
set(template FALSE)
if(map_options MATCHES "TMX|TMJ")
  set(template TRUE)
  check_same(${example}/maps/korvane-tileset.png ${SCRATCH}/direct/korvane-tileset.png)
  if(GENERATOR STREQUAL "Ninja")
    file(STRINGS ${example}/build.ninja rules REGEX "^build [^:]*korvane-tileset\\.png[^:]*: CUSTOM_COMMAND")
    list(LENGTH rules count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${count} rules make korvane-tileset.png:\n${rules}")
    endif()
  endif()
endif()

run(${CMAKE_COMMAND} --build ${example})
conversions("${out}" made)
if(made OR (GENERATOR STREQUAL "Ninja" AND NOT out MATCHES "no work to do"))
  message(FATAL_ERROR "the second build did work:\n${out}")
endif()

# A new cave picture (the town's) remakes the cave's map and nothing else.
mtime(${example}/maps/town.bin town_before)
if(template)
  mtime(${example}/maps/korvane-tileset.png template_before)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${SCRATCH}/src/maps/town.bmp
                OUTPUT_FILE ${SCRATCH}/src/maps/cave.bmp)
run(${CMAKE_COMMAND} --build ${example})
conversions("${out}" made)
if(NOT made STREQUAL "Converting maps/cave.bmp to a map")
  message(FATAL_ERROR "a changed cave.bmp made [${made}], not the cave's map alone:\n${out}")
endif()
mtime(${example}/maps/town.bin town_after)
if(NOT town_before STREQUAL town_after)
  message(FATAL_ERROR "town.bin was rewritten although town.bmp did not change")
endif()
if(template)
  mtime(${example}/maps/korvane-tileset.png template_after)
  if(NOT template_before STREQUAL template_after)
    message(FATAL_ERROR "korvane-tileset.png was rewritten with the same bytes")
  endif()
endif()
# The Tiled maps name their picture, so only the map and the preview equal the town's.
foreach(suffix IN LISTS suffixes)
  if(suffix MATCHES "^\\.(bin|preview\\.png)$")
    check_same(${example}/maps/cave${suffix} ${SCRATCH}/direct/town${suffix})
  endif()
endforeach()

# NUMBERED_TILESET draws with the numbered tileset and writes it beside the Tiled maps.
string(FIND "${help}" "--numbered-tileset" at)
if(at GREATER_EQUAL 0 AND map_options MATCHES "TMX")
  set(numbered ${SCRATCH}/numbered)
  file(WRITE ${SCRATCH}/numbered.cmake
       "set(MAP_OPTIONS \"NUMBERED_TILESET;TMX\" CACHE STRING \"\")\n")
  run(${CMAKE_COMMAND} -C ${SCRATCH}/numbered.cmake -S ${SCRATCH}/src -B ${numbered}
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${numbered})
  file(MAKE_DIRECTORY ${SCRATCH}/direct-numbered)
  run(${convert} -q --seed 1 --preview --numbered-tileset --tmx
      -o ${SCRATCH}/direct-numbered/town.bin ${SCRATCH}/src/maps/town.bmp)
  foreach(file town.bin town.preview.png town.tmx korvane-tileset-numbered.png)
    check_same(${numbered}/maps/${file} ${SCRATCH}/direct-numbered/${file})
  endforeach()
  if(EXISTS ${numbered}/maps/korvane-tileset.png)
    message(FATAL_ERROR "the numbered maps wrote the template korvane-tileset.png as well")
  endif()
endif()

# A game project of its own for the other keywords: the maps of maps/ made with KEYWORDS,
# installed with install(FILES ${var} ...) into share/game/maps of prefix game-<name>.
set(game ${SCRATCH}/game)
file(MAKE_DIRECTORY ${game}/maps ${game}/art)
file(COPY ${SOURCE}/examples/cmake-project/maps/town.bmp ${SOURCE}/examples/cmake-project/maps/cave.bmp
     DESTINATION ${game}/maps)
# The numbered sheet, so that a map drawn with the template instead would differ.
file(COPY_FILE ${SOURCE}/examples/tileset-numbered.png ${game}/art/tiles.png)
file(WRITE ${game}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(Game NONE)
find_package(Korvane 1.0 REQUIRED)
korvane_add_maps(TARGET maps ALL SEED 1 \${KEYWORDS} OUTPUT_VARIABLE made SOURCES \${PICTURES})
install(FILES \${made} DESTINATION share/game/maps)
")
# Configures and builds the game as name; rc and out say how the build went.
function(build_game name keywords pictures)
  file(WRITE ${SCRATCH}/game-${name}.cmake "set(KEYWORDS \"${keywords}\" CACHE STRING \"\")
set(PICTURES \"${pictures}\" CACHE STRING \"\")\n")
  run(${CMAKE_COMMAND} -C ${SCRATCH}/game-${name}.cmake -S ${game} -B ${SCRATCH}/game-${name}
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_INSTALL_PREFIX=${SCRATCH}/game-${name}-prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/game-${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

# STRICT fails the build on a colour outside the table, STRICT_SHAPES on a shape the rules
# do not write as painted; the cave has only the second, the town both.
foreach(case "STRICT|maps/cave.bmp|0|-"
             "STRICT|maps/town.bmp|1|town.bmp: 1 pixel in 1 colour matches no class"
             "STRICT_SHAPES|maps/cave.bmp|1|cave.bmp: 280 cells take their tile from a block of another class")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 keyword)
  list(GET case 1 picture)
  list(GET case 2 fails)
  list(GET case 3 said)
  get_filename_component(stem ${picture} NAME_WE)
  build_game(${keyword}-${stem} ${keyword} ${picture})
  set(map ${SCRATCH}/game-${keyword}-${stem}/maps/${stem}.bin)
  if(fails AND (rc EQUAL 0 OR NOT out MATCHES "korvane-convert: [^\n]*${said}" OR EXISTS ${map}))
    message(FATAL_ERROR "${keyword} let ${picture} build (${rc}) or did not say \"${said}\":\n${out}")
  elseif(NOT fails AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${keyword} failed the build of ${picture}:\n${out}")
  endif()
endforeach()

# REPORT writes each map's report beside it, listed with the map.
build_game(report "REPORT" "maps/town.bmp;maps/cave.bmp")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the build with REPORT failed:\n${out}")
endif()
run(${CMAKE_COMMAND} --install ${SCRATCH}/game-report)
foreach(stem town cave)
  file(READ ${SCRATCH}/game-report-prefix/share/game/maps/${stem}.report.json report)
  string(JSON picture GET "${report}" inputs 0 picture)
  string(JSON status GET "${report}" inputs 0 status)
  if(NOT picture STREQUAL "${game}/maps/${stem}.bmp" OR NOT status STREQUAL "converted")
    message(FATAL_ERROR "the installed ${stem}.report.json tells of ${picture} (${status}):\n${report}")
  endif()
endforeach()

# Installed, the Tiled maps still find their tileset beside them: tmxrasterizer draws them
# as the preview is drawn, with TILESET (copied beside them) and with the template.
find_program(TMXRASTERIZER tmxrasterizer)
foreach(case "tileset|PREVIEW;TMX;TMJ;TILESET;art/tiles.png|tiles.png|tileset-numbered.png"
             "template|PREVIEW;TMX;TMJ|korvane-tileset.png|tileset.png")
  string(REPLACE "|" ";;" case "${case}")
  string(REGEX MATCH "^([^;]*);;(.*);;(.*);;(.*)$" case "${case}")
  set(name ${CMAKE_MATCH_1})
  set(keywords ${CMAKE_MATCH_2})
  set(sheet ${CMAKE_MATCH_3})
  set(committed ${CMAKE_MATCH_4})
  build_game(${name} "${keywords}" "maps/town.bmp;maps/cave.bmp")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the build with ${keywords} failed:\n${out}")
  endif()
  run(${CMAKE_COMMAND} --install ${SCRATCH}/game-${name})
  set(installed ${SCRATCH}/game-${name}-prefix/share/game/maps)
  check_same(${installed}/${sheet} ${SOURCE}/examples/${committed})
  foreach(stem town cave)
    file(READ ${installed}/${stem}.tmx tmx)
    if(NOT tmx MATCHES "<image source=\"${sheet}\"")
      message(FATAL_ERROR "the installed ${stem}.tmx does not refer to ${sheet} beside it:\n${tmx}")
    endif()
    file(READ ${installed}/${stem}.tmj tmj)
    string(JSON image GET "${tmj}" tilesets 0 image)
    if(NOT image STREQUAL sheet)
      message(FATAL_ERROR "the installed ${stem}.tmj refers to ${image}, not ${sheet}")
    endif()
    if(TMXRASTERIZER)
      run(${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=${SCRATCH}/.config
          ${TMXRASTERIZER} --no-smoothing ${installed}/${stem}.tmx ${SCRATCH}/${name}-${stem}-drawn.png)
      run(${SAME_PIXELS} ${SCRATCH}/${name}-${stem}-drawn.png ${installed}/${stem}.preview.png)
    endif()
  endforeach()
endforeach()
if(NOT TMXRASTERIZER)
  message(STATUS "tmxrasterizer not found (package tiled): the installed Tiled maps were not drawn")
endif()
