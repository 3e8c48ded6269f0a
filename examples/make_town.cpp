// Paints examples/town.bmp: a 64 × 48 town with every colour class, in shapes that
// exercise each tile rule. This program, not the picture, is the source of truth:
//   korvane_make_town town.bmp
#include "paint.hpp"

namespace {

using namespace paint;

constexpr int kWidth = 64, kHeight = 48;
Canvas canvas{kWidth, kHeight};

void Paint() {
    // Horizontal walls 1 to 5 rows thick between silver posts: the left-right stripes.
    int y = 2;
    for (int t = 1; t <= 5; ++t) {
        canvas.Fill(3, y, 1, t, kSilver);
        canvas.Fill(4, y, 10, t, kBlack);
        canvas.Fill(14, y, 1, t, kSilver);
        y += t + 2;
    }
    // Vertical walls 1 to 5 columns thick under and over silver caps: the above-below stripes.
    int x = 18;
    for (int t = 1; t <= 5; ++t) {
        canvas.Fill(x, 3, t, 1, kSilver);
        canvas.Fill(x, 4, t, 10, kBlack);
        canvas.Fill(x, 14, t, 1, kSilver);
        x += t + 2;
    }
    canvas.Fill(46, 3, 4, 3, kBlack); // no silver at any end: plain
    canvas.Fill(53, 3, 3, 2, kBlack); // silver right and below: left-right wins
    canvas.Fill(56, 3, 1, 2, kSilver);
    canvas.Fill(53, 5, 3, 1, kSilver);
    canvas.Fill(0, 44, 2, 4, kBlack); // at the map's left edge, silver to its right
    canvas.Fill(2, 44, 1, 1, kSilver);

    // Framed blocks: a 5 × 4 house, a 3 × 3 hut, and thin fences of the inner tile.
    canvas.Fill(18, 18, 5, 4, kRed);
    canvas.Fill(25, 18, 3, 3, kRed);
    canvas.Fill(30, 18, 1, 4, kRed);
    canvas.Fill(33, 18, 4, 1, kRed);

    // Trees: 2 × 2 stamps, one 3 × 3 grove, and a stamp at the map's last column.
    canvas.Fill(46, 10, 2, 2, kGreen);
    canvas.Fill(50, 10, 2, 2, kGreen);
    canvas.Fill(46, 14, 3, 3, kGreen);
    canvas.Fill(63, 20, 1, 2, kGreen);

    // Variant fills: grass of lime, rock of dark grey, one variant per block.
    canvas.Fill(2, 28, 6, 4, kLime);
    canvas.Fill(10, 28, 4, 4, kLime);
    canvas.Fill(2, 34, 6, 3, kDarkGrey);
    canvas.Fill(10, 34, 3, 5, kDarkGrey);

    // Single tiles: water, magenta, orange and aqua areas.
    canvas.Fill(18, 26, 16, 6, kBlue);
    canvas.Fill(38, 26, 3, 3, kMagenta);
    canvas.Fill(43, 26, 4, 2, kOrange);
    canvas.Fill(50, 26, 5, 5, kAqua);

    // A silver road with black kerbs, bordered by class-0 cells on both sides.
    canvas.Fill(18, 38, 40, 1, kBlack);
    canvas.Fill(18, 39, 40, 2, kSilver);
    canvas.Fill(18, 41, 40, 1, kBlack);
    canvas.At(60, 46) = {12, 34, 56}; // a colour outside the table reads as white
}

} // namespace

int main(int argc, char** argv) {
    Paint();
    return WriteBmp(argc, argv, "korvane_make_town", canvas);
}
