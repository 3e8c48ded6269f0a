#pragma once

#include "bitmap.hpp"
#include "log.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

// The open operation: loads the file into picture, sets MapHeight then MapWidth to
// its size and logs "File opened : <path>" and "Size : Y=<height> X=<width>". Then,
// when warn is given, calls it once per finding about the picture: the colour findings
// (PictureFindings), then the shape findings (ShapeFindings) of its classes, worked out
// on a grid of their own. On error throws and changes nothing.
void OpenBitmap(const std::string& path, Bitmap& picture, const LogSink& log,
                const LogSink& warn = {});
// The same for a picture's bytes already read (from standard input), named name.
void OpenBitmap(std::span<const std::uint8_t> bytes, const std::string& name, Bitmap& picture,
                const LogSink& log, const LogSink& warn = {});

} // namespace korvane
