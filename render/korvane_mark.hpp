#pragma once

// The mark a PNG file Korvane drew carries (a tEXt chunk "Software"), so that a later call
// can tell its own files from the pictures it is given.

#include <optional>
#include <string>

namespace korvane::render {

enum class Drawing { Preview, Template, Numbered };

// The chunk's text: "Korvane preview", "Korvane template tileset" or "Korvane numbered
// tileset". It names no version, so the files stay the same from one release to the next.
std::string MarkText(Drawing drawing);

// What the PNG file at path is marked as; nothing for a file without the mark, another
// program's Software text, or a file that cannot be read.
std::optional<Drawing> MarkOf(const std::string& path);

} // namespace korvane::render
