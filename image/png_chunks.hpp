#pragma once

// The structure of a PNG file, checked the same way for pictures and tilesets, and the
// words both readers use for what is wrong with one.

#include <cstdint>
#include <span>
#include <string>

namespace korvane::png {

// IHDR's fields that the readers look at.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t colourType = 0;
};

// The reason, in the readers' words, for a libspng error code.
std::string Reason(int spngError);

// The signature and the IHDR chunk (13 bytes, its CRC right) at the start of bytes, which
// may hold only them. Throws std::runtime_error "name: reason" otherwise, and for a width
// or height of 0.
Header ReadHeader(std::span<const std::uint8_t> bytes, const std::string& name);

// Walks the whole file: every chunk whole with its CRC right; PLTE and tRNS at most once
// and before the first IDAT, tRNS after PLTE; the IDAT chunks in one run; tRNS of the
// length its colour type takes (a palette's at most one entry per colour); the IDAT data
// one zlib stream, inflated to its end and its Adler-32 checksum right; IEND whole with
// its CRC. Throws std::runtime_error "name: reason" for the first fault found.
void CheckChunks(std::span<const std::uint8_t> bytes, const std::string& name);

} // namespace korvane::png
