#pragma once

// The one export to Tiled, shared by the window's session and korvane-convert: what is
// found where the template goes, and the template, then the maps, staged both or neither.

#include "atomic_save.hpp"
#include "map_snapshot.hpp"
#include "tiled_export.hpp"
#include "tileset.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvane::app {

// What is where a Tiled map's template goes (TemplateTilesetPath).
enum class TemplateFound {
    InPlace, // the file holds the template's bytes already: nothing to write
    Write,   // missing, or the template's pixels in other bytes: written again
    Painted, // not the template's pixels: the user's tileset now, kept as it is
};

// The template is Korvane's only while its pixels are the template's: one the user
// painted is their tileset now, kept and referred to as it is. png is the template as
// Korvane writes it, sheet the tileset it shows. Throws what reading path throws.
TemplateFound FindTemplate(const std::string& path, std::span<const std::uint8_t> png,
                           const render::Tileset& sheet);

// The line said of a painted template found at path.
std::string PaintedTemplateLine(const std::string& path);

// What becomes of a missing tile in a Tiled map, after render::Describe's colon.
inline constexpr const char* MissingInTiledMaps =
    "the Tiled maps refer to a tile that is not there";

struct TiledMap {
    TiledFormat format;
    std::string path;
};

// One export's files. A template written by code goes at templatePath when write is set;
// every map refers to tileset.
struct TiledExport {
    const std::string* templatePath = nullptr; // none for a tileset of the user's
    bool writeTemplate = false;
    std::span<const std::uint8_t> templatePng;
    std::vector<TiledMap> maps;
    const MapSnapshot* map = nullptr;
    TiledTileset tileset;
};

// Stages the export in files: the template first, so that it is in place before any map
// refers to it, then whatever between stages (nothing when empty), then each map in
// order. The caller commits: the template and the maps replace their files together or
// not at all. Throws what StageTiledMap throws.
void StageTiledExport(FileTransaction& files, const TiledExport& out,
                      const std::function<void()>& between = {});

} // namespace korvane::app
