#include "picture_format.hpp"

#include "bitmap.hpp"

#include <algorithm>
#include <stdexcept>

namespace korvane {

PictureFormat FormatOf(std::span<const std::uint8_t> head) {
    constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    return head.size() >= 4 && std::equal(kPng, kPng + 4, head.begin()) ? PictureFormat::Png
                                                                        : PictureFormat::Bmp;
}

void CheckPictureSize(const std::string& name, std::int64_t width, std::int64_t height) {
    if (width > MaxPictureSide || height > MaxPictureSide)
        throw std::runtime_error(name + " is " + std::to_string(width) + " × " +
                                 std::to_string(height) + " pixels; a map is at most " +
                                 std::to_string(MaxPictureSide) + " × " +
                                 std::to_string(MaxPictureSide) + " cells");
}

} // namespace korvane
