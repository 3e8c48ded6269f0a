#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// A picture read from a PNG file: 24 bits per pixel (blue, green, red), top row first,
// rows packed, and how many of its pixels are not fully opaque.
struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    int notOpaque = 0;
};

// Largest PNG file read: far above what a picture of a map's size needs, even with
// colour profiles and other metadata.
inline constexpr std::uint64_t MaxPngFileSize = std::uint64_t{64} << 20;

// Throws std::runtime_error naming the file when size is above MaxPngFileSize.
void CheckPngFileSize(std::uint64_t size, const std::string& name);

// Reads a PNG file's stored colours exactly, whatever its colour type, depth and
// interlacing. Throws std::runtime_error naming the file (name) and what is wrong.
PngPicture ReadPngPicture(std::span<const std::uint8_t> bytes, const std::string& name);

} // namespace korvane
