/*
 * Maps each Drawing to the Software text its PNGs carry, and back: MarkOf reads the file's
 * Software text and compares it with MarkText of each drawing in kDrawings, so a Drawing left out
 * of that array is never recognised.
 */
#include "korvane_mark.hpp"

#include "png.hpp"

namespace korvane::render {

namespace {

constexpr Drawing kDrawings[] = {Drawing::Preview, Drawing::Template, Drawing::Numbered};

} // namespace

std::string MarkText(Drawing drawing) {
    switch (drawing) {
    case Drawing::Preview: return "Korvane preview";
    case Drawing::Template: return "Korvane template tileset";
    case Drawing::Numbered: return "Korvane numbered tileset";
    }
    return {};
}

std::optional<Drawing> MarkOf(const std::string& path) {
    const std::optional<std::string> software = png::ReadSoftware(path);
    if (!software) return std::nullopt;
    for (const Drawing drawing : kDrawings)
        if (*software == MarkText(drawing)) return drawing;
    return std::nullopt;
}

} // namespace korvane::render
