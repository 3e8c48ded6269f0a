# Installs the build into a staged prefix, then builds the example project against it with
# GENERATOR as a game project would: the maps equal korvane-convert's own, a second build
# has nothing to do, and a changed picture remakes its map alone.
#   -DBUILD=<Korvane's build> -DSOURCE=<Korvane's sources> -DSCRATCH=<folder> -DGENERATOR=<name>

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
