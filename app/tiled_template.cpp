/*
 * Decides what an export does with the file at the template's path, and stages the template ahead
 * of every map in one FileTransaction.
 */
#include "tiled_template.hpp"

namespace korvane::app {

TemplateFound FindTemplate(const std::string& path, std::span<const std::uint8_t> png,
                           const render::Tileset& sheet) {
    // Byte equality is checked first, so a file that already holds the template is never staged
    // again.
    if (FileHolds(path, png)) return TemplateFound::InPlace;
    // A file with the template's pixels in other bytes is still the template and is written again;
    // any other existing file stays as painted.
    if (!ExistingFile(path) || render::FileShowsSheet(path, sheet)) return TemplateFound::Write;
    return TemplateFound::Painted;
}

std::string PaintedTemplateLine(const std::string& path) {
    return path + " is not the template; the map refers to it as it is";
}

void StageTiledExport(FileTransaction& files, const TiledExport& out,
                      const std::function<void()>& between) {
    if (out.templatePath && out.writeTemplate) files.Stage(*out.templatePath, out.templatePng);
    if (between) between();
    for (const TiledMap& map : out.maps)
        StageTiledMap(files, map.path, map.format, *out.map, out.tileset);
}

} // namespace korvane::app
