#include "generate.hpp"

#include "blocks.hpp"
#include "map_state.hpp"

#include <ctime>

namespace korvane {

namespace {

std::uint8_t ClassAt(int x, int y) { return ClassGrid[CellIndex(x, y)]; }
void SetTile(int x, int y, int tile) {
    TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(tile);
}

// Calls visit(x, y) for every cell in use, in scan order.
template <typename Visit> void ForEachCell(Visit visit) {
    for (int y = 0; y < MapHeight; ++y)
        for (int x = 0; x < MapWidth; ++x) visit(x, y);
}

// Calls visit(x, y) for every block origin of the class, in scan order.
template <typename Visit> void ForEachOrigin(std::uint8_t cls, Visit visit) {
    ForEachCell([&](int x, int y) {
        if (ClassAt(x, y) == cls && IsBlockOrigin(y, x)) visit(x, y);
    });
}

void BaseTiles() {
    // Classes 3, 5, 6 and 8 get their tiles from later passes only.
    static constexpr int kBase[11] = {24, 9, 8, -1, 10, -1, -1, 103, -1, 25, 166};
    ForEachCell([](int x, int y) {
        const std::uint8_t cls = ClassAt(x, y);
        if (cls < 11 && kBase[cls] >= 0) SetTile(x, y, kBase[cls]);
    });
}

void Stamps() {
    ForEachOrigin(8, [](int x, int y) {
        SetTile(x, y, 148);
        SetTile(x + 1, y, 149);
        SetTile(x, y + 1, 164);
        SetTile(x + 1, y + 1, 165);
    });
}

// One variant per block, written only over the block's own class.
void VariantFill(std::uint8_t cls, int firstTile, std::uint32_t variants, RandomSource& random) {
    ForEachOrigin(cls, [&](int x, int y) {
        const int tile = firstTile + static_cast<int>(random.Draw() % variants);
        const BlockExtent end = GetBlockExtent(x, y);
        for (int row = y; row <= end.yEnd; ++row)
            for (int col = x; col <= end.xEnd; ++col)
                if (ClassAt(col, row) == cls) SetTile(col, row, tile);
    });
}

void FramedFill(RandomSource& random) {
    ForEachOrigin(6, [&](int x, int y) {
        const int frame = 32 + 8 * static_cast<int>(random.Draw() % 8);
        const int inner = 96 + static_cast<int>(random.Draw() % 44);
        const BlockExtent end = GetBlockExtent(x, y);
        const bool thin = end.xEnd == x || end.yEnd == y;
        for (int row = y; row <= end.yEnd; ++row) {
            for (int col = x; col <= end.xEnd; ++col) {
                const bool top = row == y, bottom = row == end.yEnd;
                const bool left = col == x, right = col == end.xEnd;
                int tile = inner;
                if (!thin && (top || bottom || left || right)) {
                    // Frame positions 0-2 along the top, 3-4 down the sides, 5-7 along the bottom.
                    const int across = left ? 0 : right ? 2 : 1;
                    if (top) tile = frame + across;
                    else if (bottom) tile = frame + 5 + across;
                    else tile = frame + (left ? 3 : 4);
                }
                SetTile(col, row, tile);
            }
        }
    });
}

// Neighbours and probes outside the map never count as any class.
bool InMap(int x, int y) { return x >= 0 && y >= 0 && x < MapWidth && y < MapHeight; }

bool IsWall(int x, int y) { return InMap(x, y) && (ClassAt(x, y) == 1 || ClassAt(x, y) == 2); }

void BorderTiles() {
    ForEachCell([](int x, int y) {
        if (ClassAt(x, y) != 0) return;
        const bool above = IsWall(x, y - 1), below = IsWall(x, y + 1);
        const bool left = IsWall(x - 1, y), right = IsWall(x + 1, y);
        // Opposite sides, or none, leave the cell as it was.
        if ((above && below) || (left && right) || !(above || below || left || right)) return;
        const int across = left ? 0 : right ? 2 : 1;
        if (above) SetTile(x, y, 16 + across);
        else if (below) SetTile(x, y, 21 + across);
        else SetTile(x, y, left ? 19 : 20);
    });
}

bool IsClass2(int x, int y) { return InMap(x, y) && ClassAt(x, y) == 2; }

// Stripe tile by thickness (1-4), offset across the block, and parity of the absolute
// line. Written for the left-right case; the above-below case mirrors it.
int StripeTile(int thickness, int offset, bool odd) {
    static constexpr int kEven[4][4] = {{9}, {4, 1}, {4, 5, 1}, {4, 4, 5, 1}};
    static constexpr int kOdd[4][4] = {{9}, {0, 1}, {4, 1, 1}, {0, 4, 1, 1}};
    return (odd ? kOdd : kEven)[thickness - 1][offset];
}

int MirrorStripe(int tile) {
    switch (tile) {
    case 0: return 2;
    case 1: return 3;
    case 4: return 6;
    case 5: return 7;
    default: return tile;
    }
}

void StripedFill() {
    ForEachOrigin(1, [](int x, int y) {
        const BlockExtent end = GetBlockExtent(x, y);
        const int width = end.xEnd - x + 1, height = end.yEnd - y + 1;
        const bool leftRight = IsClass2(x - 1, y) || IsClass2(end.xEnd + 1, y);
        const bool aboveBelow = !leftRight && (IsClass2(x, y - 1) || IsClass2(x, end.yEnd + 1));
        for (int row = y; row <= end.yEnd; ++row) {
            for (int col = x; col <= end.xEnd; ++col) {
                int tile = 0;
                if (leftRight && height <= 4) tile = StripeTile(height, row - y, col % 2 != 0);
                else if (aboveBelow && width <= 4)
                    tile = MirrorStripe(StripeTile(width, col - x, row % 2 != 0));
                SetTile(col, row, tile);
            }
        }
    });
}

} // namespace

std::uint32_t TimeSeed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

void Step2Execute() { Step2Execute(TimeSeed()); }

void Step2Execute(std::uint32_t seed) {
    SeededRandom random(seed);
    Step2Execute(random);
}

void Step2Execute(RandomSource& random) {
    BaseTiles();
    Stamps();
    VariantFill(3, 30, 2, random);
    VariantFill(5, 26, 4, random);
    FramedFill(random);
    BorderTiles();
    StripedFill();
}

} // namespace korvane
