// Paints examples/cmake-project/maps/cave.bmp: a 24 × 16 cave, the example project's
// second map. This program, not the picture, is the source of truth:
//   korvane_make_cave cave.bmp
#include "paint.hpp"

namespace {

using namespace paint;

constexpr int kWidth = 24, kHeight = 16;
Canvas canvas{kWidth, kHeight};

void Paint() {
    canvas.Fill(0, 0, kWidth, 2, kBlack); // the roof, with silver ends
    canvas.Fill(0, 0, 1, 2, kSilver);
    canvas.Fill(kWidth - 1, 0, 1, 2, kSilver);
    canvas.Fill(0, 2, 2, kHeight - 2, kBlack); // the side walls
    canvas.Fill(kWidth - 2, 2, 2, kHeight - 2, kBlack);
    canvas.Fill(3, 4, 5, 3, kDarkGrey); // rock
    canvas.Fill(14, 5, 6, 2, kDarkGrey);
    canvas.Fill(4, 10, 8, 3, kBlue);   // an underground lake
    canvas.Fill(15, 10, 2, 2, kGreen); // one tree by moss
    canvas.Fill(18, 11, 3, 3, kLime);
}

} // namespace

int main(int argc, char** argv) {
    Paint();
    return WriteBmp(argc, argv, "korvane_make_cave", canvas);
}
