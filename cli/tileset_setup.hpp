#pragma once

#include "atomic_save.hpp"
#include "convert.hpp"
#include "folder_lock.hpp"
#include "log.hpp"
#include "plan.hpp"
#include "tileset.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

// A tileset file as read for a call: its pixels for a preview, else its size alone.
struct LoadedTileset {
    std::string file;
    render::TileSize tile;
    bool withPixels = false;
    std::optional<render::Tileset> pixels;
    png::Dimensions sheet;

    bool SameAs(const LoadedTileset& other) const {
        return file == other.file && tile.width == other.tile.width &&
               tile.height == other.tile.height && withPixels == other.withPixels;
    }
};

// What a call found where a template goes, the first time an INPUT referred to it.
struct TemplateFound {
    bool write = false; // the template, but missing or in other bytes
    // Not the template's pixels: the user's tileset now, read as --tileset would be.
    bool painted = false;
    std::optional<render::Tileset> pixels; // for a preview
    png::Dimensions sheet;
    std::optional<std::string> error; // it cannot be cut into tiles, or read
};

// What the outputs after the map need, prepared once per call.
struct Extras {
    const render::Tileset* tileset = nullptr; // set when a preview or a template is drawn
    // The sheet the Tiled maps refer to and the missing tiles are counted against; read
    // from the file's header alone when no preview needs its pixels.
    std::string tilesetName;
    png::Dimensions sheet;
    render::TileSize tile;
    std::optional<std::vector<std::uint8_t>> templatePng;
    bool numbered = false; // the template written beside Tiled maps is the numbered sheet
    std::set<FileIdentity> templatesDone; // in place, as this call wants them
    const FolderLocks* locks = nullptr;   // the call's folders, as they were when planned
    std::map<FileIdentity, TemplateFound> templates;

    const std::vector<std::uint8_t>& TemplatePng();

    // The template where plan puts it, found once per call (app::FindTemplate): one the
    // user painted is kept and used as their tileset.
    const TemplateFound& TemplateAt(const InputPlan& plan, const ConvertRequest& request,
                                    const LogSink& log);
};

// The request's --tileset file, read (its pixels only for a preview), or the session's
// when it read the same; throws what reading it threw.
std::shared_ptr<const LoadedTileset> LoadCallTileset(const ConvertRequest& request,
                                                     ConvertSession* session);

// Fills the tileset part of extras for a call that draws or refers to tiles; loaded is
// the --tileset file's, when there is one, and must outlive extras.
void SetUpExtras(const ConvertRequest& request, const LoadedTileset* loaded, Extras& extras);

} // namespace korvane
