#pragma once

#include "classify.hpp"
#include "generate.hpp"
#include "map_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test {

// Class grids are drawn one character per cell: '0'-'9', and 'A' for class 10.
inline int ClassOfChar(char c) { return c == 'A' ? 10 : c - '0'; }

// Sets the map size to the drawing and paints ClassGrid from it.
inline void PaintClasses(const std::vector<std::string_view>& rows) {
    MapHeight = static_cast<std::uint8_t>(rows.size());
    MapWidth = static_cast<std::uint8_t>(rows.empty() ? 0 : rows.front().size());
    int y = 0;
    for (std::string_view row : rows) {
        for (int x = 0; x < static_cast<int>(row.size()); ++x)
            ClassGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(ClassOfChar(row[x]));
        ++y;
    }
}

// Tiles of a rectangle, a row per string, numbers separated by single spaces.
inline std::vector<std::string> Tiles(int x0, int y0, int width, int height) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + height; ++y) {
        std::ostringstream row;
        for (int x = x0; x < x0 + width; ++x)
            row << (x > x0 ? " " : "") << int{TileGrid[CellIndex(x, y)]};
        rows.push_back(row.str());
    }
    return rows;
}

inline std::vector<std::string> MapTiles() { return Tiles(0, 0, MapWidth, MapHeight); }

// Hands out the given draws in order and fails the test if more are taken.
class ScriptedDraws final : public RandomSource {
public:
    ScriptedDraws(std::initializer_list<std::uint32_t> draws) : draws_(draws) {}
    std::uint32_t Draw() override {
        if (next_ >= draws_.size()) {
            ADD_FAILURE() << "more draws taken than scripted (" << draws_.size() << ")";
            return 0;
        }
        return draws_[next_++];
    }
    std::size_t Taken() const { return next_; }

private:
    std::vector<std::uint32_t> draws_;
    std::size_t next_ = 0;
};

// A 24-bit picture held in memory, rows top first, blue, green, red per pixel.
class TestPicture {
public:
    TestPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
        : width_(width), height_(height), bytes_(static_cast<std::size_t>(width) * height * 3) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, r, g, b);
    }
    void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* px = &bytes_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        px[0] = b;
        px[1] = g;
        px[2] = r;
    }
    PictureView View() const {
        return {bytes_.data(), static_cast<std::size_t>(width_) * 3, width_, height_};
    }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
};

// Every test starts from the state of a freshly started program.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMapState(); }
};

} // namespace korvane::test
