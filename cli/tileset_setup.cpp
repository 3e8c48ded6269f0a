/*
 * Sets up the tileset that previews and Tiled maps use. LoadCallTileset loads the --tileset file,
 * reusing a session's copy when SameAs matches; SetUpExtras chooses between it and the built-in
 * sheets; Extras::TemplateAt decides each template file once, whether to keep, write or read it as
 * painted.
 */
#include "tileset_setup.hpp"

#include "input_file.hpp"
#include "tiled_export.hpp"
#include "tiled_template.hpp"

#include <utility>

namespace korvane {

const std::vector<std::uint8_t>& Extras::TemplatePng() {
    // Built on first use and kept for every later template.
    if (!templatePng)
        templatePng = numbered ? render::NumberedSheetPng() : render::TemplateSheetPng();
    return *templatePng;
}

const TemplateFound& Extras::TemplateAt(const InputPlan& plan, const ConvertRequest& request,
                                        const LogSink& log) {
    // Keyed by file identity: inputs sharing one template get the first result, its error
    // included.
    const auto [at, first] = templates.try_emplace(plan.templateFile);
    TemplateFound& found = at->second;
    // Needs plan.templatePath set; PlanCall sets templateFile only alongside it.
    const std::string& path = *plan.templatePath;
    if (!first) return found;
    switch (app::FindTemplate(path, TemplatePng(), *tileset)) {
    case app::TemplateFound::InPlace: return found;
    case app::TemplateFound::Write: found.write = true; return found;
    case app::TemplateFound::Painted: break;
    }
    found.painted = true;
    try {
        const render::TileSize size{request.tileset.tileWidth, request.tileset.tileHeight};
        // Pixels are read only for a preview; Tiled maps need just the sheet's size.
        if (request.preview) {
            found.pixels = render::LoadTileset(path, size);
            found.sheet = {found.pixels->Picture().width, found.pixels->Picture().height};
        } else {
            found.sheet = render::ReadTilesetSize(path, size);
        }
        log(app::PaintedTemplateLine(path));
    } catch (const std::exception& e) {
        // A painted template that cannot be read is recorded, not thrown, so each input using it
        // can fail on its own.
        found.error = e.what();
    }
    return found;
}

std::shared_ptr<const LoadedTileset> LoadCallTileset(const ConvertRequest& request,
                                                     ConvertSession* session) {
    const render::TileSize tile{request.tileset.tileWidth, request.tileset.tileHeight};
    LoadedTileset key{*request.tileset.file, tile, request.preview, {}, {}};
    // A session keeps the loaded tileset across calls, so an unchanged request does not read the
    // file again.
    if (session && session->tileset && session->tileset->SameAs(key)) return session->tileset;
    // Tiled maps alone need only the sheet's size, not its pixels.
    if (request.preview) key.pixels = render::LoadTileset(key.file, tile);
    else key.sheet = render::ReadTilesetSize(key.file, tile);
    auto loaded = std::make_shared<const LoadedTileset>(std::move(key));
    if (session) session->tileset = loaded;
    return loaded;
}

void SetUpExtras(const ConvertRequest& request, const LoadedTileset* loaded, Extras& extras) {
    extras.numbered = request.tileset.numbered;
    // Loaded pixels come first; a tileset file without pixels leaves none, and its size comes from
    // loaded->sheet; without a file a built-in sheet is used.
    extras.tileset = loaded && loaded->pixels   ? &*loaded->pixels
                     : request.tileset.file     ? nullptr
                     : request.tileset.numbered ? &render::NumberedTileset()
                                                : &render::TemplateTileset();
    if (extras.tileset) {
        extras.sheet = {extras.tileset->Picture().width, extras.tileset->Picture().height};
        extras.tile = extras.tileset->Tile();
        extras.tilesetName = extras.tileset->Name();
    } else {
        // Needs loaded whenever the request names a tileset file.
        extras.sheet = loaded->sheet;
        extras.tile = {request.tileset.tileWidth, request.tileset.tileHeight};
        extras.tilesetName = *request.tileset.file;
    }
}

} // namespace korvane
