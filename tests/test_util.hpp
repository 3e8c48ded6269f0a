#pragma once

#include "bitmap.hpp"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::test {

// The message an action throws, or "(no error)", so tables can compare messages.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// The picture's pixels as 0xRRGGBB, top row first.
inline std::vector<std::uint32_t> Pixels(const Bitmap& bmp) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* px = bmp.Row(y);
        for (int x = 0; x < bmp.Width(); ++x, px += 3)
            out.push_back(std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0]);
    }
    return out;
}

} // namespace korvane::test
