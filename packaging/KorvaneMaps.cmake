# korvane_add_maps(TARGET name [ALL] [SEED n] [VARIANTS scan|local] [STRICT] [STRICT_SHAPES] [REPORT]
#                  [PREVIEW] [TILESET file] [TILE_SIZE n|WxH] [NUMBERED_TILESET] [SCALE k]
#                  [TMX] [TMJ] [OUTPUT_VARIABLE var] SOURCES picture...)
#
# Adds a target that converts each picture with korvane-convert. The map of
# maps/town.png is <current build folder>/maps/town.bin (and town.preview.png,
# town.tmx, town.tmj, town.report.json as asked); a picture outside the source folder
# goes to the top of the build folder. Each map is a build step of its own: it is remade
# when its picture, the tileset or korvane-convert changes, and not otherwise.
# Without SEED every remake draws a new seed; with it the maps are the same on
# every machine. VARIANTS local draws each block's random choices from the seed and the
# block alone, so that a picture's edit changes only the tiles of what it touches
# (korvane-convert --variants). ALL adds the target to the default build. STRICT and STRICT_SHAPES fail
# the build on a picture with colours outside the table, or with shapes the rules do not
# write as painted; REPORT writes each map's JSON report beside it. NUMBERED_TILESET draws
# with the template with each tile's index on it, instead of TILESET or the template.
# The Tiled maps refer to their tileset by its file name: TILESET is copied beside them
# (the template is written there), so that they keep their tiles wherever the folder
# is installed; two tilesets of one file name for one folder are refused, as is a tileset
# named as a map's own file there.
# OUTPUT_VARIABLE sets var, in the caller's scope, to every file the target makes (for
# install(FILES ...)), the tileset beside the Tiled maps among them. Options that
# korvane-convert would refuse together are refused here, at configure time.
include_guard(GLOBAL)

function(korvane_add_maps)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ALL;STRICT;STRICT_SHAPES;REPORT;PREVIEW;TMX;TMJ;NUMBERED_TILESET"
                        "TARGET;SEED;VARIANTS;TILESET;TILE_SIZE;SCALE;OUTPUT_VARIABLE"
                        "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvane_add_maps: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_KEYWORDS_MISSING_VALUES)
    # An empty or unset variable as the value would otherwise drop the option unsaid.
    list(JOIN arg_KEYWORDS_MISSING_VALUES ", " missing)
    message(FATAL_ERROR "korvane_add_maps: ${missing} needs a value")
  endif()
  if(NOT arg_TARGET)
    message(FATAL_ERROR "korvane_add_maps: TARGET is required")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "korvane_add_maps: SOURCES names no picture")
  endif()
  if(arg_NUMBERED_TILESET AND arg_TILESET)
    message(FATAL_ERROR "korvane_add_maps: TILESET and NUMBERED_TILESET choose two tilesets")
  endif()

  if(DEFINED arg_VARIANTS AND NOT arg_VARIANTS MATCHES "^(scan|local)$")
    message(FATAL_ERROR "korvane_add_maps: VARIANTS is scan or local, not '${arg_VARIANTS}'")
  endif()
  if(DEFINED arg_SCALE AND NOT arg_PREVIEW)
    message(FATAL_ERROR "korvane_add_maps: SCALE is for PREVIEW")
  endif()
  if(arg_TILESET AND NOT (arg_PREVIEW OR arg_TMX OR arg_TMJ))
    message(FATAL_ERROR "korvane_add_maps: TILESET is for PREVIEW, TMX or TMJ")
  endif()
  if(DEFINED arg_TILE_SIZE AND NOT arg_TILESET)
    message(FATAL_ERROR "korvane_add_maps: TILE_SIZE is for TILESET: the template's tiles are 16 x 16")
  endif()

  if(TARGET Korvane::korvane-convert)
    set(convert Korvane::korvane-convert)
  elseif(TARGET korvane-convert)
    set(convert korvane-convert) # used from within Korvane's own build
  else()
    message(FATAL_ERROR "korvane_add_maps: no korvane-convert target; call find_package(Korvane)")
  endif()

  set(options -q)
  if(DEFINED arg_SEED)
    list(APPEND options --seed ${arg_SEED})
  endif()
  if(DEFINED arg_VARIANTS)
    list(APPEND options --variants ${arg_VARIANTS})
  endif()
  if(arg_STRICT)
    list(APPEND options --strict)
  endif()
  if(arg_STRICT_SHAPES)
    list(APPEND options --strict-shapes)
  endif()
  set(tileset "")
  if(arg_TILESET)
    get_filename_component(tileset "${arg_TILESET}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(arg_NUMBERED_TILESET)
    list(APPEND options --numbered-tileset)
  endif()
  if(arg_PREVIEW)
    list(APPEND options --preview)
  endif()
  if(DEFINED arg_TILE_SIZE)
    list(APPEND options --tile-size ${arg_TILE_SIZE})
  endif()
  if(DEFINED arg_SCALE)
    list(APPEND options --scale ${arg_SCALE})
  endif()
  if(arg_TMX)
    list(APPEND options --tmx)
  endif()
  if(arg_TMJ)
    list(APPEND options --tmj)
  endif()

  set(all_outputs "")
  set(sheets "")
  set(copiers "")
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(picture "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${picture}")
    if(relative MATCHES "^\\.\\./")
      get_filename_component(relative "${picture}" NAME)
    endif()
    # The picture's name up to its last dot: town.v2.png gives town.v2.bin.
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${relative}")
    if(stem STREQUAL "" OR stem MATCHES "/$")
      message(FATAL_ERROR "korvane_add_maps: ${source} has no name to give its map")
    endif()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${stem}")
    get_filename_component(folder "${base}" DIRECTORY)

    # Two pictures that would write one map are a mistake in the list.
    string(MD5 key "${base}")
    get_property(owner GLOBAL PROPERTY _korvane_map_${key})
    if(owner)
      message(FATAL_ERROR "korvane_add_maps: ${source} and ${owner} both make ${base}.bin")
    endif()
    set_property(GLOBAL PROPERTY _korvane_map_${key} "${source}")

    set(outputs "${base}.bin")
    set(map_options "")
    if(arg_PREVIEW)
      list(APPEND outputs "${base}.preview.png")
    endif()
    if(arg_TMX)
      list(APPEND outputs "${base}.tmx")
    endif()
    if(arg_TMJ)
      list(APPEND outputs "${base}.tmj")
    endif()
    if(arg_REPORT)
      list(APPEND outputs "${base}.report.json")
      list(APPEND map_options --report "${base}.report.json")
    endif()

    foreach(output IN LISTS outputs)
      string(MD5 output_key "${output}")
      get_property(sheet_owner GLOBAL PROPERTY _korvane_sheet_${output_key})
      if(sheet_owner)
        message(FATAL_ERROR "korvane_add_maps: ${source} makes ${output}, where ${sheet_owner} "
                            "goes as the tileset of the Tiled maps there; give the tileset another file name")
      endif()
      set_property(GLOBAL PROPERTY _korvane_output_${output_key} "${source}")
    endforeach()

    # The Tiled maps name their tileset by its path from them, so it goes beside them:
    # TILESET copied there by a rule of its own, or the template korvane-tileset.png (or
    # korvane-tileset-numbered.png) that every conversion there writes (only when it
    # differs) but one rule alone names, so that no build tool sees two rules for one file.
    set(byproducts "")
    set(tileset_used "${tileset}")
    set(tileset_depends "${tileset}")
    if(arg_TMX OR arg_TMJ)
      if(arg_TILESET)
        get_filename_component(sheet "${tileset}" NAME)
        # One file reached through a link and through its own path is one tileset.
        get_filename_component(sheet_source "${tileset}" REALPATH)
        set(what "${arg_TILESET}")
      else()
        set(sheet korvane-tileset.png)
        if(arg_NUMBERED_TILESET)
          set(sheet korvane-tileset-numbered.png)
        endif()
        set(sheet_source "")
        set(what "the template ${sheet}")
      endif()
      set(beside "${folder}/${sheet}")
      string(MD5 sheet_key "${beside}")
      get_property(sheet_owner GLOBAL PROPERTY _korvane_sheet_${sheet_key})
      get_property(sheet_from GLOBAL PROPERTY _korvane_sheet_from_${sheet_key})
      get_property(output_owner GLOBAL PROPERTY _korvane_output_${sheet_key})
      if(output_owner)
        message(FATAL_ERROR "korvane_add_maps: ${what} would be ${beside}, the tileset of the Tiled maps "
                            "there, which ${output_owner} makes as well; give the tileset another file name")
      endif()
      if(sheet_owner AND NOT sheet_from STREQUAL "${sheet_source}")
        message(FATAL_ERROR "korvane_add_maps: ${what} and ${sheet_owner} would both be ${beside}, "
                            "the tileset of the Tiled maps there; give one of them another file name")
      endif()
      if(arg_TILESET AND NOT tileset STREQUAL beside)
        # The copy is a target of its own that every target with maps in the folder waits
        # for: a rule named by two targets runs in both (in parallel, under Make), and one
        # in another folder's target is no rule at all there.
        string(SUBSTRING "${sheet_key}" 0 12 sheet_id)
        set(copier _korvane_tileset_${sheet_id})
        if(NOT sheet_owner)
          file(MAKE_DIRECTORY "${folder}")
          add_custom_command(
            OUTPUT "${beside}"
            COMMAND ${CMAKE_COMMAND} -E copy "${tileset}" "${beside}"
            DEPENDS "${tileset}"
            COMMENT "Copying the tileset ${sheet} beside the Tiled maps"
            VERBATIM)
          add_custom_target(${copier} DEPENDS "${beside}")
        endif()
        if(NOT copier IN_LIST copiers)
          list(APPEND copiers ${copier})
        endif()
        set(tileset_used "${beside}")
      elseif(NOT arg_TILESET AND NOT sheet_owner)
        set(byproducts BYPRODUCTS "${beside}")
      endif()
      if(NOT sheet_owner)
        set_property(GLOBAL PROPERTY _korvane_sheet_${sheet_key} "${what}")
        set_property(GLOBAL PROPERTY _korvane_sheet_from_${sheet_key} "${sheet_source}")
      endif()
      if(NOT beside IN_LIST sheets)
        list(APPEND sheets "${beside}")
      endif()
    endif()
    if(tileset_used)
      list(APPEND map_options --tileset "${tileset_used}")
    endif()

    file(MAKE_DIRECTORY "${folder}")
    add_custom_command(
      OUTPUT ${outputs} ${byproducts}
      COMMAND ${convert} ${options} ${map_options} -o "${base}.bin" "${picture}"
      DEPENDS "${picture}" ${tileset_depends} ${convert}
      COMMENT "Converting ${relative} to a map"
      VERBATIM)
    list(APPEND all_outputs ${outputs})
  endforeach()

  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  # The conversions make the template beside them; the copy of TILESET is made first, and
  # they are remade when TILESET changes.
  add_custom_target(${arg_TARGET} ${all} DEPENDS ${all_outputs})
  if(copiers)
    add_dependencies(${arg_TARGET} ${copiers})
  endif()
  if(arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} ${all_outputs} ${sheets} PARENT_SCOPE)
  endif()
endfunction()
