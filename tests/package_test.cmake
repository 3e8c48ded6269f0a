# Builds the Debian package from the build, checks its name, files (those its manual pages
# name among them) and dependencies,
# unpacks it into a scratch root and converts the example with the unpacked program.
# The package stays in SCRATCH/out for the lintian test.
#   -DBUILD=<Korvane's build> -DSOURCE=<sources> -DSCRATCH=<folder> -DVERSION=<x.y> -DUI=<ON|OFF>
include(${CMAKE_CURRENT_LIST_DIR}/manual_files.cmake)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
run(cpack --config ${BUILD}/CPackConfig.cmake -B ${SCRATCH}/out)
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb ${SCRATCH}/out/korvane_${VERSION}_${arch}.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${SCRATCH}/out/*.deb)
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

run(dpkg-deb -c ${deb})
set(listing "${out}")
set(expected
    ./usr/bin/korvane-convert
    ./usr/share/cmake/Korvane/KorvaneConfig.cmake
    ./usr/share/cmake/Korvane/KorvaneConfigVersion.cmake
    ./usr/share/cmake/Korvane/KorvaneTargets.cmake
    ./usr/share/cmake/Korvane/KorvaneMaps.cmake
    ./usr/share/bash-completion/completions/korvane-convert
    ./usr/share/man/man1/korvane-convert.1.gz
    ./usr/share/doc/korvane/copyright
    ./usr/share/doc/korvane/changelog.gz
    ./usr/share/doc/korvane/tiles.md
    ./usr/share/doc/korvane/tiles/blocks.png
    ./usr/share/korvane/tileset.png
    ./usr/share/korvane/tileset-numbered.png
    ./usr/share/korvane/report.schema.json)
foreach(palette IN ITEMS korvane.gpl korvane.pal korvane.txt korvane.aco korvane.ase korvane.hex
                         korvane-swatches.png)
  list(APPEND expected ./usr/share/korvane/palettes/${palette})
endforeach()
if(UI)
  list(APPEND expected ./usr/bin/korvane ./usr/share/applications/korvane.desktop
       ./usr/share/man/man1/korvane.1.gz ./usr/share/pixmaps/korvane.xpm)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected ./usr/share/icons/hicolor/${size}x${size}/apps/korvane.png)
  endforeach()
endif()
foreach(path IN LISTS EXTRA_FILES)
  list(APPEND expected ${path})
endforeach()
foreach(path IN LISTS expected)
  string(FIND "${listing}" " ${path}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks ${path}:\n${listing}")
  endif()
endforeach()

# Each library the programs link directly comes from a package the package depends on.
run(dpkg-deb -f ${deb} Depends)
set(depends "${out}")
# The PNG libraries are loaded on first use, so no linker record names them.
foreach(package IN ITEMS libspng0 zlib1g)
  if(NOT depends MATCHES "(^|, )${package}( |,|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${package}, loaded for PNG: ${depends}")
  endif()
endforeach()
set(programs ${BUILD}/cli/korvane-convert)
if(UI)
  list(APPEND programs ${BUILD}/ui/korvane)
endif()
set(checked 0)
foreach(program IN LISTS programs)
  run(readelf -d ${program})
  string(REGEX MATCHALL "Shared library: \\[[^]\n]*\\]" needed "${out}")
  run(ldd ${program})
  set(resolved "${out}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" library "${entry}")
    string(REGEX REPLACE "([+.])" "\\\\\\1" escaped "${library}")
    string(REGEX MATCH "${escaped} => ([^ \n]+)" found "${resolved}")
    if(NOT found)
      continue() # the dynamic loader itself
    endif()
    set(path "${CMAKE_MATCH_1}")
    execute_process(COMMAND dpkg -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      file(REAL_PATH ${path} path)
      run(dpkg -S ${path})
      set(owner "${out}")
    endif()
    string(REGEX REPLACE "[:,].*" "" owner "${owner}")
    string(REPLACE "+" "\\+" pattern "${owner}")
    if(NOT depends MATCHES "(^|, )${pattern}( |,|\n|$)")
      message(FATAL_ERROR "${program} links ${library} of ${owner}, which the package lacks: ${depends}")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
if(checked LESS 2)
  message(FATAL_ERROR "found too few linked libraries to check (${checked})")
endif()

set(root ${SCRATCH}/root)
run(dpkg -x ${deb} ${root})

# `man korvane-convert` and `man korvane` find the pages where the package puts them.
function(check_manpage page name_line)
  run(${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 man -M ${root}/usr/share/man -P cat ${page})
  if(NOT out MATCHES "${name_line}")
    message(FATAL_ERROR "man ${page} shows:\n${out}")
  endif()
endfunction()
check_manpage(korvane-convert "korvane-convert - turn colour-coded pictures into tile map files")
check_manual_files(${root}/usr/share/man/man1/korvane-convert.1.gz /usr ${root}/usr 6)
if(UI)
  check_manpage(korvane "korvane - window that turns colour-coded pictures into tile map files")
  check_manual_files(${root}/usr/share/man/man1/korvane.1.gz /usr ${root}/usr 4)
endif()

# The changelog starts with this version's entry, and the copyright file has every licence.
run(gzip -dc ${root}/usr/share/doc/korvane/changelog.gz)
if(NOT out MATCHES "^korvane \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog does not start with version ${VERSION}:\n${out}")
endif()
file(READ ${root}/usr/share/doc/korvane/copyright copyright)
foreach(license "Expat" "BSD-3-Clause" "GPL-3\\+ with GCC-Runtime-Library exception")
  if(NOT copyright MATCHES "\nLicense: ${license}\n")
    message(FATAL_ERROR "the copyright file has no ${license} licence paragraph")
  endif()
endforeach()

# The unpacked program makes the same map as the built one.
run(${root}/usr/bin/korvane-convert --seed 1 -o ${SCRATCH}/unpacked ${SOURCE}/examples/town.bmp)
if(NOT out MATCHES "File saved : ${SCRATCH}/unpacked.bin")
  message(FATAL_ERROR "the unpacked korvane-convert said:\n${out}")
endif()
run(${BUILD}/cli/korvane-convert -q --seed 1 -o ${SCRATCH}/built ${SOURCE}/examples/town.bmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/unpacked.bin ${SCRATCH}/built.bin
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the unpacked korvane-convert made another map than the built one")
endif()
