#include "open_bitmap.hpp"

#include "colour_report.hpp"
#include "explain.hpp"
#include "map_state.hpp"

namespace korvane {

void OpenBitmap(const std::string& path, Bitmap& picture, const LogSink& log, const LogSink& warn) {
    Bitmap loaded;
    loaded.LoadFromFile(path);
    picture = std::move(loaded);
    MapHeight = static_cast<std::uint8_t>(picture.Height());
    MapWidth = static_cast<std::uint8_t>(picture.Width());
    log("File opened : " + path);
    log("Size : Y=" + std::to_string(MapHeight) + " X=" + std::to_string(MapWidth));
    if (!warn) return;
    for (const std::string& finding : PictureFindings(picture.View(), picture.NotOpaquePixels()))
        warn(finding);
    for (const ShapeFinding& finding :
         ShapeFindings(ClassesOf(picture.View(), MapWidth, MapHeight)))
        warn(finding.message);
}

} // namespace korvane
