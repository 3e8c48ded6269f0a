#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvane {

enum class PictureFormat { Bmp, Png };

// The format a file's first bytes announce. A file that starts "\x89PNG" is PNG, even
// when the rest of its signature is damaged; everything else goes to the BMP reader,
// which refuses what is not "BM" as neither a BMP nor a PNG file.
PictureFormat FormatOf(std::span<const std::uint8_t> head);

// The format of the picture the file at path holds, judged by its start alone: "\x89PNG"
// as FormatOf takes it, or "BM" followed by an info header size the BMP reader takes (a
// text can begin with "BM" too). Nothing for anything else, a file that is not there or
// cannot be read.
std::optional<PictureFormat> PictureFileFormat(const std::string& path);

// Throws the error every reader gives for a picture larger than a map may be.
void CheckPictureSize(const std::string& name, std::int64_t width, std::int64_t height);

} // namespace korvane
