#pragma once

#include "classify.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The findings told after a picture is opened, one line each, in this order:
// "N pixels in K colours match no class and count as white: R,G,B (n pixels, first at
// (x, y), nearest NAME); ...", the most frequent colours first (ties: first seen in
// scan order), at most five, then "and M more colours"; and "N pixels are not fully
// opaque; their stored colours were used" when notOpaque is above 0. A count of 1 takes
// the singular ("1 pixel in 1 colour matches ...", "1 pixel is not fully opaque; its ...").
// anyUnmatched false says a classification of the whole picture found every colour in the table, so
// the colours are not scanned again.
std::vector<std::string> PictureFindings(const PictureView& picture, int notOpaque,
                                         bool anyUnmatched = true);

// The same findings with what they count: the pixels, and for the colours outside the
// table the first of them in reading order (the alpha count names no pixel).
struct PictureFinding {
    enum class Kind { UnknownColours, NotOpaque };
    Kind kind;
    int count = 0;
    std::optional<std::pair<int, int>> first; // (x, y)
    std::string message;
};
std::vector<PictureFinding> PictureFindingsOf(const PictureView& picture, int notOpaque,
                                              bool anyUnmatched = true);

// A class's colour as the table names it ("white", "dark grey"); empty past the table.
const char* ClassName(std::uint8_t code);

// The class whose table colour lies nearest (least squared red, green, blue distance;
// a tie goes to the lower class code).
std::uint8_t NearestClass(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The first finding alone, or empty when every pixel's colour is in the table.
std::string UnmatchedColoursFinding(const PictureView& picture);

} // namespace korvane
