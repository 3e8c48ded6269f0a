// The template tileset, drawn so that every tile index the rules write is distinct
// and shows its family: each family is painted in its class's colour (see docs/korvane-convert.md).
#include "korvane_mark.hpp"
#include "tile_rules.hpp"
#include "tileset.hpp"

#include <stdexcept>
#include <tuple>

namespace korvane::render {

namespace {

using png::Rgba;

constexpr int kTile = 16, kColumns = 16, kSide = kTile * kColumns;

constexpr Rgba kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kLime{0, 255, 0},
    kBlue{0, 0, 255}, kDarkGrey{64, 64, 64}, kRed{255, 0, 0}, kMagenta{255, 0, 255},
    kGreen{0, 128, 0}, kOrange{255, 128, 64}, kAqua{0, 255, 255};
constexpr Rgba kNeutral{128, 128, 128}, kSpeck{224, 224, 224}, kMortar{96, 96, 96},
    kDarkLime{0, 160, 0}, kLightGrey{144, 144, 144}, kDarkRed{160, 0, 0}, kDarkMagenta{128, 0, 128},
    kWave{128, 128, 255}, kDarkOrange{192, 80, 32}, kDarkAqua{0, 176, 176}, kCanopy{0, 80, 0},
    kLeaf{64, 192, 64}, kTrunk{96, 64, 32};
// One band colour per frame set, so that the eight sets tell apart.
constexpr Rgba kFrameColours[8] = {{128, 0, 0},     {96, 48, 0},  {192, 96, 0}, {255, 208, 0},
                                   {255, 160, 160}, {160, 0, 96}, {64, 0, 0},   {255, 255, 255}};

class Sheet {
  public:
    Sheet() : image_(png::MakeRgba(kSide, kSide)) {}

    void Set(int tile, int x, int y, Rgba colour) {
        if (x < 0 || y < 0 || x >= kTile || y >= kTile) return;
        const int px = tile % kColumns * kTile + x, py = tile / kColumns * kTile + y;
        std::uint8_t* p = &image_.pixels[(static_cast<std::size_t>(py) * kSide + px) * 4];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        p[3] = colour.a;
    }
    void Rect(int tile, int x, int y, int w, int h, Rgba colour) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) Set(tile, col, row, colour);
    }
    void Fill(int tile, Rgba colour) { Rect(tile, 0, 0, kTile, kTile, colour); }
    // A band of the given width along each named side.
    void Edges(int tile, unsigned sides, int width, Rgba colour) {
        if (sides & rules::kAbove) Rect(tile, 0, 0, kTile, width, colour);
        if (sides & rules::kBelow) Rect(tile, 0, kTile - width, kTile, width, colour);
        if (sides & rules::kLeft) Rect(tile, 0, 0, width, kTile, colour);
        if (sides & rules::kRight) Rect(tile, kTile - width, 0, width, kTile, colour);
    }
    // Up to six 2 × 2 dots on a 3 × 2 grid, one per set bit of code: a number drawn.
    void Code(int tile, unsigned code, Rgba colour) {
        for (int bit = 0; bit < 6; ++bit)
            if (code & (1u << bit)) Rect(tile, 3 + bit % 3 * 4, 5 + bit / 3 * 5, 2, 2, colour);
    }
    // One to four 2 × 2 dots placed as on a die.
    void Pips(int tile, int count, Rgba colour) {
        static constexpr int kAt[4][4][2] = {{{7, 7}},
                                             {{4, 4}, {10, 10}},
                                             {{3, 3}, {7, 7}, {11, 11}},
                                             {{4, 4}, {10, 4}, {4, 10}, {10, 10}}};
        for (int i = 0; i < count; ++i)
            Rect(tile, kAt[count - 1][i][0], kAt[count - 1][i][1], 2, 2, colour);
    }
    png::Image Take() { return std::move(image_); }

  private:
    png::Image image_;
};

void Ground(Sheet& sheet, int tile) {
    sheet.Fill(tile, kWhite);
    for (const auto& [x, y] : {std::pair{3, 4}, {11, 2}, {8, 9}, {2, 12}, {13, 13}})
        sheet.Set(tile, x, y, kSpeck);
}

// Bricks: mortar rows every 4 pixels, joints staggered between courses.
void Bricks(Sheet& sheet, int tile, Rgba brick, Rgba mortar) {
    sheet.Fill(tile, brick);
    for (int course = 0; course < 4; ++course) {
        sheet.Rect(tile, 0, course * 4 + 3, kTile, 1, mortar);
        const int joint = course % 2 == 0 ? 3 : 7;
        for (int x = joint; x < kTile; x += 8) sheet.Rect(tile, x, course * 4, 1, 3, mortar);
    }
}

// The striped wall tiles: silver bars on black, across for the across case's pieces and
// down for their mirrors, each of the four at its own place in the tile.
void Stripes(Sheet& sheet) {
    struct Bars {
        int first, second; // start of each 2-pixel bar, -1 for none
    };
    static constexpr Bars kBars[4] = {{7, -1}, {2, 12}, {2, -1}, {12, -1}};
    for (int i = 0; i < 4; ++i) {
        const Bars bars = kBars[i];
        const int tile = rules::kStripeMirror[i][0], mirror = rules::kStripeMirror[i][1];
        sheet.Fill(tile, kBlack);
        sheet.Fill(mirror, kBlack);
        for (const int at : {bars.first, bars.second}) {
            if (at < 0) continue;
            sheet.Rect(tile, 0, at, kTile, 2, kSilver);
            sheet.Rect(mirror, at, 0, 2, kTile, kSilver);
        }
    }
}

void Stamp(Sheet& sheet) {
    // One 32 × 32 picture, a tree seen from above, over the stamp's four tiles.
    for (int y = 0; y < 2 * kTile; ++y) {
        for (int x = 0; x < 2 * kTile; ++x) {
            const int dx = 2 * x - 31, dy = 2 * y - 31; // doubled, from the centre
            const int lx = 2 * x - 21, ly = 2 * y - 21; // doubled, from the highlight
            Rgba colour = kGreen;
            if (dx * dx + dy * dy <= 26 * 26) colour = kCanopy;
            if (lx * lx + ly * ly <= 9 * 9) colour = kLeaf;
            if (x >= 15 && x <= 16 && y >= 15 && y <= 16) colour = kTrunk;
            sheet.Set(rules::kStampTile[y / kTile][x / kTile], x % kTile, y % kTile, colour);
        }
    }
}

} // namespace

png::Image DrawTemplateSheet() {
    Sheet sheet;
    for (int tile = 0; tile < kColumns * kColumns; ++tile) sheet.Fill(tile, kNeutral);

    const auto base = [](int cls) { return rules::kBaseTile[static_cast<std::size_t>(cls)]; };

    Stripes(sheet);
    Bricks(sheet, base(rules::kSilver), kSilver, kLightGrey);
    Bricks(sheet, base(rules::kStriped), kBlack, kMortar);

    // Ground, and ground beside walls: the edge is drawn on each side that touches one.
    Ground(sheet, base(rules::kGround));
    for (unsigned sides = 0; sides < 16; ++sides) {
        const int tile = rules::kBorderTile[sides];
        if (tile < 0) continue;
        Ground(sheet, tile);
        sheet.Edges(tile, sides, 3, kSilver);
        sheet.Edges(tile, sides, 1, kDarkGrey);
    }

    // Block variants: lime and dark grey, numbered by dots.
    for (const auto& [fill, colour, dots] : {std::tuple{rules::kVariant3, kLime, kDarkLime},
                                             std::tuple{rules::kVariant5, kDarkGrey, kLightGrey}})
        for (int v = 0; v < fill.count; ++v) {
            sheet.Fill(fill.first + v, colour);
            sheet.Pips(fill.first + v, v + 1, dots);
        }

    // Frame sets: red with a band in the set's colour on the piece's outer sides, so the
    // eight pieces of one set join into a closed frame.
    for (int set = 0; set < rules::kFrameSets; ++set) {
        for (int piece = 0; piece < rules::kFramePieces; ++piece) {
            const int tile = rules::kFrameFirst + rules::kFramePieces * set + piece;
            sheet.Fill(tile, kRed);
            sheet.Edges(tile, rules::kFramePieceSides[piece], 3, kFrameColours[set]);
        }
    }

    // Inner tiles: red with their number (1-44) in dots. One is also the magenta class's
    // base tile, so it is magenta with the same dots.
    for (int i = 0; i < rules::kInnerTiles; ++i) {
        const int tile = rules::kInnerFirst + i;
        const bool magenta = tile == base(7);
        sheet.Fill(tile, magenta ? kMagenta : kRed);
        sheet.Code(tile, static_cast<unsigned>(i + 1), magenta ? kDarkMagenta : kDarkRed);
    }

    // Base tiles of blue (water), orange and aqua.
    const int water = base(4), orange = base(9), aqua = base(10);
    sheet.Fill(water, kBlue);
    for (int y = 3; y < kTile; y += 6)
        for (int x = 0; x < kTile; ++x) sheet.Set(water, x, y + (x / 2 % 2), kWave);
    sheet.Fill(orange, kOrange);
    for (int y = 1; y < kTile; y += 4)
        for (int x = (y / 4 % 2) * 2 + 1; x < kTile; x += 4)
            sheet.Rect(orange, x, y, 1, 1, kDarkOrange);
    sheet.Fill(aqua, kAqua);
    for (int i = 0; i < kTile; ++i) {
        sheet.Set(aqua, i, i, kDarkAqua);
        sheet.Set(aqua, i, (i + 8) % kTile, kDarkAqua);
    }

    Stamp(sheet);

    std::optional<png::Image> indexed = png::ToIndexed(sheet.Take());
    if (!indexed) throw std::logic_error("the template tileset has more than 256 colours");
    return std::move(*indexed);
}

std::vector<std::uint8_t> TemplateSheetPng() {
    return png::Encode(
        DrawTemplateSheet(),
        {.compressionLevel = 9, .filter = true, .software = MarkText(Drawing::Template)});
}

} // namespace korvane::render
