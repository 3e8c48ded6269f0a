#pragma once

#include "cell_words.hpp"
#include "explain.hpp"
#include "geometry.hpp"
#include "map_snapshot.hpp"
#include "map_view_image.hpp"
#include "png.hpp"
#include "zoom.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
class Bitmap;
}

namespace korvane::render {
class Tileset;
}

namespace korvane::app {

// Which cells of a picture have a colour outside the table, row by row (white is one of
// the table's).
std::vector<bool> UnknownColourCells(const Bitmap& picture);

// A picture's pixels as RGBA, opaque.
png::Image PictureImage(const Bitmap& picture);

// What the preview shows and says, whatever draws it: the open picture ("Picture") or
// the map of the last save drawn with the tileset ("Map"), the cells marked, and the
// status line's words.
class PreviewContent {
  public:
    // Sources read each time a view is made; log takes the "Warning : " lines.
    struct Sources {
        std::function<const Bitmap*()> picture;    // null before an open
        std::function<std::string()> pictureName;  // its file name, without folders
        std::function<const MapSnapshot*()> saved; // null before a save
        std::function<const render::Tileset&()> tileset;
        std::function<void(const std::string&)> log;
        std::function<std::string()> note; // the status line's note; empty, or unset, for none
        // The seed label's words, when they say more than app::SeedWords of saved.
        std::function<std::string()> seedWords;
        // Whether the picture changed after the saved map was made, with no save since.
        std::function<bool()> stale;
    };
    explicit PreviewContent(Sources sources);

    // The picture was opened or read again.
    // Whether the Map view must be drawn again: another picture's map is never shown.
    bool PictureChanged();
    // A save, or another tileset: the Map is drawn again when next shown.
    void MapChanged();

    struct Shown {
        // The Picture's pixels as RGBA, null when there is nothing to show; the same
        // object while the picture has not changed. The Map's are drawn at the view's
        // scale by MapRegion.
        std::shared_ptr<const png::Image> image;
        Size cells;  // the view's cells, each a block of pixels of the same size
        Size pixels; // the view's pixels at 1 ×, none when there is nothing to show
        // Row by row, those of unknown colours and those of shape findings; empty for none.
        std::vector<bool> marks, shapeMarks;
    };
    // The view, with the marks asked for (the Picture view's only). Drawing the Map
    // tells a render's failure in the log, once per save or tileset.
    Shown Show(View view, bool markUnknown, bool markShapes);

    // The Map view at zoom covering at least visible (in view pixels), as last shown;
    // no image when there is nothing to show.
    MapViewImage::Region MapRegion(Zoom zoom, Rect visible);
    // The words drawn over the view: StaleWords over a stale Map, else none.
    std::string Caption(View view) const;

    // The tileset's tile size, which the Picture view's cells take their size from.
    Size Tile() const;

    std::string SeedWords() const;
    // The status line for the cell under the pointer, or without one, at zoom with the
    // note; the view's problem is the one found when it was last shown. The Map view
    // says when it is stale (StaleWords).
    std::string StatusWords(View view, std::optional<Point> cell, Zoom zoom);

    // The open picture's classes, worked out when first asked for after each open.
    const ClassMap* PictureClasses();
    // Whether the saved map was made from the open picture as it is now.
    bool SavedIsPicture(const MapSnapshot& saved);

  private:
    void TakeMap();
    // The open picture's colour at (x, y) when it is none of the table's.
    std::optional<StrayColour> StrayAt(int x, int y) const;

    Sources sources_;
    const MapSnapshot* taken_ = nullptr; // the saved map the Map view was last drawn from
    bool mapStale_ = true; // the saved map or the tileset changed since the Map was shown
    MapViewImage map_;
    std::string mapProblem_;
    std::string pictureProblem_;
    std::optional<ClassMap> pictureClasses_;
};

} // namespace korvane::app
