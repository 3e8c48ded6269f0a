/*
 * Opens a picture into the caller's Bitmap and sets the map size from it. Both overloads load into
 * a local Bitmap first, so a read error throws before picture, MapHeight or MapWidth change.
 * Opened then moves the result in, sets the size, logs the path and size, and passes each colour
 * and shape finding to warn when warn is set.
 */
#include "open_bitmap.hpp"

#include "colour_report.hpp"
#include "explain.hpp"
#include "map_state.hpp"

namespace korvane {

namespace {

void Opened(Bitmap&& loaded, const std::string& path, Bitmap& picture, const LogSink& log,
            const LogSink& warn) {
    picture = std::move(loaded);
    // Narrowing to uint8_t keeps the size, since the readers refuse any side above MaxPictureSide,
    // 255.
    MapHeight = static_cast<std::uint8_t>(picture.Height());
    MapWidth = static_cast<std::uint8_t>(picture.Width());
    log("File opened : " + path);
    log("Size : Y=" + std::to_string(MapHeight) + " X=" + std::to_string(MapWidth));
    if (!warn) return;
    // Colour findings are reported before shape findings; an empty warn skips both.
    for (const std::string& finding : PictureFindings(picture.View(), picture.NotOpaquePixels()))
        warn(finding);
    for (const ShapeFinding& finding :
         ShapeFindings(ClassesOf(picture.View(), MapWidth, MapHeight)))
        warn(finding.message);
}

} // namespace

void OpenBitmap(const std::string& path, Bitmap& picture, const LogSink& log, const LogSink& warn) {
    Bitmap loaded;
    loaded.LoadFromFile(path);
    Opened(std::move(loaded), path, picture, log, warn);
}

void OpenBitmap(std::span<const std::uint8_t> bytes, const std::string& name, Bitmap& picture,
                const LogSink& log, const LogSink& warn) {
    Bitmap loaded;
    loaded.LoadFromMemory(bytes, name);
    Opened(std::move(loaded), name, picture, log, warn);
}

} // namespace korvane
