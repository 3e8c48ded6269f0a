/*
 * Tells PNG from BMP by a file's first bytes, and holds the size-limit check that every reader
 * shares. FormatOf compares four bytes only and sends anything that is not PNG to the BMP reader.
 * PictureFileFormat reads the first 18 bytes, the 14-byte file header plus the info header size,
 * and names BMP only when the "BM" tag and that size both pass.
 */
#include "picture_format.hpp"

#include "bitmap.hpp"
#include "input_file.hpp"

#include <algorithm>
#include <stdexcept>

namespace korvane {

PictureFormat FormatOf(std::span<const std::uint8_t> head) {
    constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    return head.size() >= 4 && std::equal(kPng, kPng + 4, head.begin()) ? PictureFormat::Png
                                                                        : PictureFormat::Bmp;
}

std::optional<PictureFormat> PictureFileFormat(const std::string& path) {
    // Zero-filled so that a short read leaves defined bytes; the length test below keeps a short
    // file from being taken as BMP.
    std::uint8_t head[18] = {};
    std::size_t length = 0;
    // Any runtime_error from InputFile while opening or reading counts as no picture.
    try {
        length = InputFile(path).ReadAt(0, head, sizeof head);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (length >= 4 && FormatOf(head) == PictureFormat::Png) return PictureFormat::Png;
    const std::uint32_t infoSize = std::uint32_t{head[14]} | std::uint32_t{head[15]} << 8 |
                                   std::uint32_t{head[16]} << 16 | std::uint32_t{head[17]} << 24;
    // A 10-byte file that starts "BM" gives nothing, as it is too short to hold an info header
    // size.
    if (length == sizeof head && head[0] == 'B' && head[1] == 'M' &&
        BmpInfoHeaderSizeKnown(infoSize))
        return PictureFormat::Bmp;
    return std::nullopt;
}

// Only the upper limit is checked: a 256 × 10 picture throws, while sizes of zero or less are left
// to the caller.
void CheckPictureSize(const std::string& name, std::int64_t width, std::int64_t height) {
    if (width > MaxPictureSide || height > MaxPictureSide)
        throw std::runtime_error(name + " is " + std::to_string(width) + " × " +
                                 std::to_string(height) + " pixels; a map is at most " +
                                 std::to_string(MaxPictureSide) + " × " +
                                 std::to_string(MaxPictureSide) + " cells");
}

} // namespace korvane
