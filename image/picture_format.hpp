#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

enum class PictureFormat { Bmp, Png };

// The format a file's first bytes announce. A file that starts "\x89PNG" is PNG, even
// when the rest of its signature is damaged; everything else goes to the BMP reader,
// which refuses what is not "BM".
PictureFormat FormatOf(std::span<const std::uint8_t> head);

// Throws the error every reader gives for a picture larger than a map may be.
void CheckPictureSize(const std::string& name, std::int64_t width, std::int64_t height);

} // namespace korvane
