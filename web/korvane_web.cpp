// The page's entry point: korvane-convert's conversion of one picture, run on the module's
// in-memory files. The page writes the picture (and a tileset) into the current folder,
// calls korvane_convert and reads back the files and the lines the call said; then the
// window's views of it (app::PreviewContent): the picture and the map, their marks, the
// status line's words for a cell and the window's log of the picture.
#include "bitmap.hpp"
#include "convert.hpp"
#include "map_snapshot.hpp"
#include "open_bitmap.hpp"
#include "preview_content.hpp"
#include "tileset.hpp"
#include "variants.hpp"
#include "view_zoom.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using korvane::app::View;
using korvane::app::Zoom;

std::string out, err;

// What the last call left for the views.
struct Last {
    korvane::Bitmap picture;
    bool opened = false;
    std::string name;
    std::optional<korvane::MapSnapshot> saved;
    std::optional<korvane::render::Tileset> loaded;
    const korvane::render::Tileset* tileset = &korvane::render::TemplateTileset();
    std::string log; // the window's lines, one a line
    std::unique_ptr<korvane::app::PreviewContent> content;
};
Last last;

// The view's image, its cells and marks, for korvane_show.
struct ShownOut {
    std::int32_t width, height, cellsWidth, cellsHeight;
    const std::uint8_t* rgba;
    const std::uint8_t* marks;
    const std::uint8_t* shapeMarks;
};
ShownOut shown;
std::vector<std::uint8_t> rgba, marks, shapeMarks;
std::string words;

View ViewOf(int view) { return view == 0 ? View::Picture : View::Map; }
// A zoom as the page keeps it: n for n ×, -k for 1/2^k ×.
Zoom ZoomOf(int step) { return step > 0 ? Zoom::Times(step) : Zoom::Over(-step); }
int StepOf(Zoom zoom) {
    if (zoom.Scaled(1) >= 1) return zoom.Scaled(1);
    int k = 0;
    while ((1 << k) < zoom.Unscaled(1)) ++k;
    return -k;
}

// Keeps what the views of the picture just converted need, and the window's log of it.
void KeepForViews(const std::string& picture, std::uint32_t seed, bool converted,
                  const korvane::ConvertRequest& request) {
    last = Last{};
    last.name = picture;
    // The map as saved, before the picture is opened again for the window's log.
    if (converted) last.saved = korvane::TakeSnapshot(seed, picture);
    try {
        if (request.tileset.file) {
            last.loaded.emplace(korvane::render::LoadTileset(
                *request.tileset.file, {request.tileset.tileWidth, request.tileset.tileHeight}));
            last.tileset = &*last.loaded;
        } else if (request.tileset.numbered) {
            last.tileset = &korvane::render::NumberedTileset();
        }
    } catch (const std::exception&) {
        // the call said why; the views keep the template
    }
    try {
        korvane::OpenBitmap(
            picture, last.picture, [](const std::string& line) { last.log += line + '\n'; },
            [](const std::string& finding) { last.log += "Warning : " + finding + '\n'; });
        last.opened = true;
    } catch (const std::exception& fault) {
        last.log += std::string("Error : ") + fault.what() + '\n';
    }
    korvane::app::PreviewContent::Sources sources;
    sources.picture = [] { return last.opened ? &last.picture : nullptr; };
    sources.pictureName = [] { return last.name; };
    sources.saved = [] { return last.saved ? &*last.saved : nullptr; };
    sources.tileset = []() -> const korvane::render::Tileset& { return *last.tileset; };
    sources.log = [](const std::string& line) { last.log += line + '\n'; };
    sources.stale = [] { return false; };
    last.content = std::make_unique<korvane::app::PreviewContent>(std::move(sources));
}

} // namespace

extern "C" {

// As "korvane-convert --seed SEED --variants VARIANTS --preview --tmx --tmj --report REPORT
// PICTURE" (VARIANTS scan or local; anything else is scan), with
// "--tileset TILESET --tile-size WxH" when tileset is not empty, else --numbered-tileset
// when numbered is set. Returns its exit status; what it said is in korvane_out and
// korvane_err.
int korvane_convert(const char* picture, std::uint32_t seed, const char* variants,
                    const char* report, const char* tileset, int tileWidth, int tileHeight,
                    int numbered) {
    // The module's files have no user whose mask to take: the usual one, so that the files
    // written are readable as a native call's are.
    ::umask(022);
    korvane::ConvertRequest request;
    request.inputs = {picture};
    request.seed = seed;
    request.variants = korvane::ParseVariants(variants).value_or(korvane::Variants::Scan);
    request.preview = request.tmx = request.tmj = true;
    request.report = report;
    if (*tileset != '\0') {
        request.tileset.file = tileset;
        request.tileset.tileWidth = tileWidth;
        request.tileset.tileHeight = tileHeight;
    } else {
        request.tileset.numbered = numbered != 0;
    }
    std::ostringstream o, e;
    int status = 1;
    try {
        status = korvane::Convert(request, o, e);
    } catch (const std::exception& fault) {
        e << "korvane-convert: " << fault.what() << '\n';
    }
    out = o.str();
    err = e.str();
    KeepForViews(picture, seed, status == 0, request);
    return status;
}

// The view (0 the Picture, 1 the Map) of the last call, as the window shows it, with the
// Picture view's marks asked for; its image is empty when it has nothing to show.
const ShownOut* korvane_show(int view, int markUnknown, int markShapes) {
    shown = ShownOut{};
    rgba.clear(), marks.clear(), shapeMarks.clear();
    if (!last.content) return &shown;
    const auto seen = last.content->Show(ViewOf(view), markUnknown != 0, markShapes != 0);
    if (!seen.image) return &shown;
    const korvane::png::Image& image = *seen.image;
    rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const korvane::png::Rgba c = image.At(x, y);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    marks.assign(seen.marks.begin(), seen.marks.end());
    shapeMarks.assign(seen.shapeMarks.begin(), seen.shapeMarks.end());
    shown = {image.width,
             image.height,
             seen.cells.width,
             seen.cells.height,
             rgba.data(),
             marks.empty() ? nullptr : marks.data(),
             shapeMarks.empty() ? nullptr : shapeMarks.data()};
    return &shown;
}

// The zoom step (n for n ×, -k for 1/2^k ×) at which the view draws its image at step.
int korvane_drawn_zoom(int view, int step) {
    const korvane::app::Size tile =
        last.content ? last.content->Tile() : korvane::app::Size{16, 16};
    return StepOf(korvane::app::DrawnZoom(ViewOf(view), ZoomOf(step), tile));
}

// The view's Fit step for room, its image of width × height.
int korvane_fit(int view, int width, int height, int roomWidth, int roomHeight) {
    const korvane::app::Size tile =
        last.content ? last.content->Tile() : korvane::app::Size{16, 16};
    return StepOf(
        korvane::app::FitView(ViewOf(view), {width, height}, tile, {roomWidth, roomHeight}));
}

// The status line's words with the pointer at (x, y) of the view's drawn image (no cell
// when inside is 0), the view at step.
const char* korvane_status(int view, int inside, int x, int y, int step) {
    if (!last.content) return "";
    std::optional<korvane::app::Point> cell;
    if (inside) {
        const auto seen = last.content->Show(ViewOf(view), false, false);
        cell = korvane::app::CellAt(ZoomOf(korvane_drawn_zoom(view, step)), seen.pixels, seen.cells,
                                    {x, y});
    }
    words = last.content->StatusWords(ViewOf(view), cell, ZoomOf(step));
    return words.c_str();
}

// The window's log of the last picture: its open, its findings, what drawing the map said.
const char* korvane_window_log() { return last.log.c_str(); }

const char* korvane_out() { return out.c_str(); }
const char* korvane_err() { return err.c_str(); }

} // extern "C"
