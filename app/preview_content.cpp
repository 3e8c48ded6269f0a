/*
 * Makes what the preview shows from the Sources callbacks, read anew each time. The Picture view
 * turns the bitmap's BGR rows into opaque RGBA and adds the marks asked for. The Map view is taken
 * lazily: PictureChanged and MapChanged set mapStale_, and the next Show of the Map calls TakeMap.
 * TakeMap reads the saved snapshot, checks it and hands it to MapViewImage, keeping any failure in
 * mapProblem_. Show records each view's problem, which StatusWords and Caption report later. The
 * picture's classes are cached until PictureChanged.
 */
#include "preview_content.hpp"

#include "bitmap.hpp"
#include "classify.hpp"
#include "render_map.hpp"

#include <stdexcept>

namespace korvane::app {

namespace {

// Pixels are stored blue, green, red, while ColourClass takes red first. Class 0 means no class,
// but white is accepted as one of the table's colours.
bool InTable(const std::uint8_t* bgr) {
    return ColourClass(bgr[2], bgr[1], bgr[0]) != 0 ||
           (bgr[0] == 255 && bgr[1] == 255 && bgr[2] == 255);
}

} // namespace

std::vector<bool> UnknownColourCells(const Bitmap& picture) {
    // Row-major, cell (x, y) at y × width + x.
    std::vector<bool> marks(static_cast<std::size_t>(picture.Width()) * picture.Height(), false);
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x)
            if (!InTable(row + 3 * x))
                marks[static_cast<std::size_t>(y) * picture.Width() + x] = true;
    }
    return marks;
}

png::Image PictureImage(const Bitmap& picture) {
    png::Image image = png::MakeRgba(picture.Width(), picture.Height());
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, p += 3, out += 4) {
            // Each bitmap pixel is three bytes, blue first; they are reordered to RGBA with full
            // alpha.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = 255;
        }
    }
    return image;
}

PreviewContent::PreviewContent(Sources sources) : sources_(std::move(sources)) {}

bool PreviewContent::PictureChanged() {
    // This drops the cached classes, so the next PictureClasses works them out from the new
    // pixels.
    pictureClasses_.reset();
    // Only the snapshot's address is compared. If the same snapshot is still saved, the Map stays
    // as drawn unless it was already stale.
    if (sources_.saved() != taken_) mapStale_ = true;
    return mapStale_;
}

void PreviewContent::MapChanged() { mapStale_ = true; }

PreviewContent::Shown PreviewContent::Show(View view, bool markUnknown, bool markShapes) {
    Shown shown;
    if (view == View::Map) {
        // The map is taken only when shown while stale, so a failure is logged once per save or
        // tileset.
        if (mapStale_) TakeMap();
        if (!map_.Empty()) {
            shown.cells = map_.Cells();
            shown.pixels = map_.Pixels();
        }
        return shown;
    }
    const Bitmap* picture = sources_.picture();
    // A picture with no pixels sets no problem, yet nothing is shown.
    pictureProblem_ = picture ? std::string() : NoPictureWords;
    if (picture == nullptr || picture->Width() <= 0 || picture->Height() <= 0) return shown;
    shown.image = std::make_shared<const png::Image>(PictureImage(*picture));
    shown.cells = {picture->Width(), picture->Height()};
    shown.pixels = shown.cells;
    if (markUnknown) shown.marks = UnknownColourCells(*picture);
    if (markShapes)
        if (const ClassMap* classes = PictureClasses())
            shown.shapeMarks = ShapeFindingCells(*classes);
    return shown;
}

MapViewImage::Region PreviewContent::MapRegion(Zoom zoom, Rect visible) {
    return map_.Draw(zoom, visible);
}

std::string PreviewContent::Caption(View view) const {
    // The caption appears only over a map drawn without a problem. An unset stale callback never
    // gives it.
    const bool stale = view == View::Map && !map_.Empty() && mapProblem_.empty() &&
                       sources_.stale && sources_.stale();
    return stale ? StaleWords : std::string();
}

void PreviewContent::TakeMap() {
    // These are cleared first, so a failed take is still no longer stale and is not logged again
    // until the next change.
    mapStale_ = false;
    mapProblem_.clear();
    const MapSnapshot* saved = sources_.saved();
    // Recorded even when null, so PictureChanged compares against what was last taken.
    taken_ = saved;
    if (saved == nullptr) {
        map_.Clear();
        mapProblem_ = NothingSavedWords;
        return;
    }
    const render::Tileset& tileset = sources_.tileset();
    try {
        // Refused as the render refuses it; the tiles it lacks are told in the log with
        // the save or the tileset chosen.
        render::CheckPreviewSize(saved->width, saved->height, tileset.Tile(), 1);
        // A snapshot of 10 × 4 holding 39 tiles is refused with "holds 39 tiles, not 10 × 4",
        // rather than padded by SetMap.
        if (saved->tiles.size() != static_cast<std::size_t>(saved->width) * saved->height)
            throw std::runtime_error(
                "The map snapshot holds " + std::to_string(saved->tiles.size()) + " tiles, not " +
                std::to_string(saved->width) + " × " + std::to_string(saved->height));
        map_.SetMap(*saved, tileset);
    } catch (const std::exception& error) {
        map_.Clear();
        mapProblem_ = error.what();
        // The log callback is optional; without it, the failure stays only in mapProblem_.
        if (sources_.log) sources_.log("Warning : " + std::string(error.what()));
    }
}

Size PreviewContent::Tile() const {
    const render::TileSize tile = sources_.tileset().Tile();
    return {tile.width, tile.height};
}

std::string PreviewContent::SeedWords() const {
    // A seedWords callback, when set, replaces the plain "Seed N" label.
    return sources_.seedWords ? sources_.seedWords() : app::SeedWords(sources_.saved());
}

std::string PreviewContent::StatusWords(View view, std::optional<Point> cell, Zoom zoom) {
    if (!cell) {
        // The problem used is the one the view found when it was last shown.
        std::string words = IdleWords(view == View::Picture ? pictureProblem_ : mapProblem_, zoom,
                                      sources_.note ? sources_.note() : std::string());
        // This gives for example "Zoom …: the picture changed after this save".
        if (view == View::Map && sources_.stale && sources_.stale() && mapProblem_.empty())
            words += std::string(": ") + StaleWords;
        return words;
    }
    const MapSnapshot* saved = sources_.saved();
    if (view == View::Map) return MapCellWords(saved, cell->x, cell->y);
    const ClassMap* classes = PictureClasses();
    // The saved tile and rule are added only when the save was made from the picture as it is now.
    // The stray colour is read from the picture's own pixel.
    return PictureCellWords(classes, saved, saved && SavedIsPicture(*saved), cell->x, cell->y,
                            StrayAt(cell->x, cell->y));
}

std::optional<StrayColour> PreviewContent::StrayAt(int x, int y) const {
    const Bitmap* picture = sources_.picture();
    if (picture == nullptr || x < 0 || y < 0 || x >= picture->Width() || y >= picture->Height())
        return std::nullopt;
    const std::uint8_t* bgr = picture->Row(y) + 3 * x;
    // Colours in the table give no stray colour.
    if (InTable(bgr)) return std::nullopt;
    return StrayColour{bgr[2], bgr[1], bgr[0]};
}

const ClassMap* PreviewContent::PictureClasses() {
    const Bitmap* picture = sources_.picture();
    if (picture == nullptr) return nullptr;
    // Worked out once per open. The pointer returned stays valid until PictureChanged resets the
    // cache.
    if (!pictureClasses_)
        pictureClasses_ = ClassesOf(picture->View(), picture->Width(), picture->Height());
    return &*pictureClasses_;
}

bool PreviewContent::SavedIsPicture(const MapSnapshot& saved) {
    std::optional<std::string> name;
    // With no pictureName callback, the name stays empty and SavedIsPicture compares no file name.
    if (sources_.pictureName) name = sources_.pictureName();
    return app::SavedIsPicture(PictureClasses(),
                               name ? std::optional<std::string_view>(*name) : std::nullopt, saved);
}

} // namespace korvane::app
