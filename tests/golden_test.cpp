// Every map, byte for byte, as the first release made it: a digest of the .bin bytes
// for each (picture, seed), from a clean start and from grids left dirty by earlier
// work (so the cells a run leaves alone stay alone). The pictures go through the BMP
// reader as 24-bit files where a BMP can hold them. Then the --preview PNG bytes of a
// few of those maps, drawn with the template tileset.
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "grid_util.hpp"
#include "map_file.hpp"
#include "png.hpp"
#include "render_map.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace korvane::test {
namespace {

constexpr std::uint32_t kClassColours[11] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00,
                                             0x0000FF, 0x404040, 0xFF0000, 0xFF00FF,
                                             0x008000, 0xFF8040, 0x00FFFF};
// Near misses of the table's colours, which count as white.
constexpr std::uint32_t kOffColours[4] = {0xFFFFFE, 0x010000, 0xC0C0C1, 0x123456};

// splitmix64: the pictures must not depend on the library's distributions.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

  private:
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

// Pixels as 0xRRGGBB, top row first.
struct Picture {
    std::string name;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool topDown = false;
};

Picture Paint(std::string name, int w, int h, const std::function<std::uint32_t(int, int)>& at) {
    Picture p{std::move(name), w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels.push_back(at(x, y));
    return p;
}

Picture RandomCells(std::string name, int w, int h, std::uint64_t seed, bool offColours) {
    Rng rng(seed);
    return Paint(std::move(name), w, h, [&](int, int) {
        if (offColours && rng.Below(8) == 0) return kOffColours[rng.Below(4)];
        return kClassColours[rng.Below(11)];
    });
}

// Rectangles of random classes painted over each other: blocks of every shape.
Picture RandomBlocks(std::string name, int w, int h, std::uint64_t seed, int count, int maxSide,
                     std::vector<int> classes) {
    Rng rng(seed);
    Picture p = Paint(std::move(name), w, h, [](int, int) { return kClassColours[0]; });
    for (int i = 0; i < count; ++i) {
        const std::uint32_t colour =
            kClassColours[classes[rng.Below(static_cast<std::uint32_t>(classes.size()))]];
        const int x0 = static_cast<int>(rng.Below(static_cast<std::uint32_t>(w)));
        const int y0 = static_cast<int>(rng.Below(static_cast<std::uint32_t>(h)));
        const int x1 = std::min(w, x0 + 1 + static_cast<int>(rng.Below(maxSide)));
        const int y1 = std::min(h, y0 + 1 + static_cast<int>(rng.Below(maxSide)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p.pixels[static_cast<std::size_t>(y) * w + x] = colour;
    }
    return p;
}

// Class cls where min(x, y) / thickness is even: every origin's rectangle reaches the
// far corner, the most work the rectangle passes can be given.
Picture NestedL(std::string name, int side, int cls, int other, int thickness) {
    return Paint(std::move(name), side, side, [=](int x, int y) {
        return kClassColours[(std::min(x, y) / thickness) % 2 == 0 ? cls : other];
    });
}

// Bands of class 1, thickness 1 to 5 in turn, between bands of class 2 (or of other).
Picture Stripes(std::string name, int w, int h, bool across, int other) {
    return Paint(std::move(name), w, h, [=](int x, int y) {
        int along = across ? y : x;
        for (int t = 1;; t = t % 5 + 1) {
            if (along < t) return kClassColours[1];
            along -= t;
            if (along < 2) return kClassColours[other];
            along -= 2;
        }
    });
}

std::vector<Picture> Pictures() {
    std::vector<Picture> p;
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.push_back(RandomCells("cells 255x255", 255, 255, 1, false));
    p.push_back(RandomCells("cells with off colours 255x255", 255, 255, 2, true));
    p.push_back(RandomCells("cells 37x19", 37, 19, 3, true));
    p.push_back(RandomBlocks("blocks 255x255", 255, 255, 4, 4000, 7, all));
    p.push_back(RandomBlocks("large blocks 255x255", 255, 255, 5, 300, 40, all));
    p.push_back(RandomBlocks("blocks 64x48", 64, 48, 6, 200, 9, all));
    p.push_back(RandomBlocks("walls 120x90", 120, 90, 7, 900, 6, {0, 1, 2}));
    p.push_back(RandomBlocks("area classes 200x150", 200, 150, 8, 1500, 8, {3, 5, 6, 8}));
    for (int cls : {1, 3, 5, 6, 8})
        p.push_back(
            NestedL("nested L class " + std::to_string(cls) + " on 0, 255", 255, cls, 0, 1));
    p.push_back(NestedL("nested L class 1 on 2, thick 2, 100", 100, 1, 2, 2));
    p.push_back(NestedL("nested L class 6, thick 3, 254", 254, 6, 0, 3));
    p.push_back(Stripes("stripes across 255x255", 255, 255, true, 2));
    p.push_back(Stripes("stripes down 255x255", 255, 255, false, 2));
    p.push_back(Stripes("stripes across on white 40x60", 40, 60, true, 0));
    p.push_back(Stripes("stripes down 61x23", 61, 23, false, 2));
    p.back().topDown = true;
    p.push_back(RandomCells("cells 1x1", 1, 1, 9, false));
    p.push_back(Paint("green 1x1", 1, 1, [](int, int) { return kClassColours[8]; }));
    p.push_back(Paint("red 2x2", 2, 2, [](int, int) { return kClassColours[6]; }));
    p.push_back(RandomBlocks("blocks 255x1", 255, 1, 10, 60, 9, all));
    p.push_back(RandomBlocks("blocks 1x255", 1, 255, 11, 60, 9, all));
    p.back().topDown = true;
    p.push_back(Paint("empty 0x5", 0, 5, [](int, int) { return 0u; }));
    p.push_back(Paint("empty 5x0", 5, 0, [](int, int) { return 0u; }));
    p.push_back(Paint("empty 0x0", 0, 0, [](int, int) { return 0u; }));
    return p;
}

struct Loaded {
    Bitmap bitmap;
    std::vector<std::uint8_t> raw; // pictures no BMP can hold (a side of 0)
    int width = 0, height = 0;
    PictureView View() const {
        if (raw.empty() && width > 0 && height > 0) return bitmap.View();
        return {raw.data(), static_cast<std::size_t>(width) * 3, width, height};
    }
};

void Load(const Picture& p, Loaded& out) {
    out.width = p.width;
    out.height = p.height;
    if (p.width == 0 || p.height == 0) return;
    const BmpFile file = Uncompressed(40, 24, p.pixels, p.width, p.height, p.topDown);
    out.bitmap.LoadFromMemory(file.Encode(), p.name);
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
    return h;
}

// Grids holding what earlier maps left behind.
void Dirty() {
    for (std::size_t i = 0; i < TileGrid.size(); ++i) {
        TileGrid[i] = static_cast<std::uint8_t>(i * 131 + 7);
        ClassGrid[i] = static_cast<std::uint8_t>(i * 37 % 11);
    }
}

std::uint64_t MapDigest(const PictureView& picture, std::uint32_t seed, bool dirty,
                        Variants variants) {
    ResetMapState();
    if (dirty) Dirty();
    MapWidth = static_cast<std::uint8_t>(picture.width);
    MapHeight = static_cast<std::uint8_t>(picture.height);
    Step1Execute(picture);
    if (variants == Variants::Scan) Step2Execute(seed); // the call every map so far came from
    else Step2Execute(seed, variants);
    return Fnv1a(MapBytes());
}

struct Golden {
    std::uint64_t clean;
    std::uint64_t dirty;
};

using Key = std::pair<std::string, std::uint32_t>;

// Digests made by the first release's code.
const std::map<Key, Golden>& Table() {
    static const std::map<Key, Golden> table = {
#include "golden_digests.inc"
    };
    return table;
}

// Digests of the same maps with local variants, from their first release: a change of
// the hash or of its packing shows here.
const std::map<Key, Golden>& LocalTable() {
    static const std::map<Key, Golden> table = {
#include "golden_digests_local.inc"
    };
    return table;
}

// minstd_rand takes seeds modulo 2^31 - 1 and 0 as 1, so these four are four runs.
constexpr std::uint32_t kSeeds[] = {1, 42, 2147483646, 3000000000};

void Check(const std::string& name, const PictureView& picture,
           Variants variants = Variants::Scan) {
    const std::map<Key, Golden>& table = variants == Variants::Scan ? Table() : LocalTable();
    for (std::uint32_t seed : kSeeds) {
        const Golden actual{MapDigest(picture, seed, false, variants),
                            MapDigest(picture, seed, true, variants)};
        char row[160];
        std::snprintf(row, sizeof row,
                      "{{\"%s\", %" PRIu32 "u}, {0x%016" PRIX64 "u, 0x%016" PRIX64 "u}},",
                      name.c_str(), seed, actual.clean, actual.dirty);
        const auto found = table.find({name, seed});
        if (found == table.end()) {
            ADD_FAILURE() << "no digest for this case; the row would be\n" << row;
            continue;
        }
        EXPECT_EQ(actual.clean, found->second.clean) << row;
        EXPECT_EQ(actual.dirty, found->second.dirty) << row;
    }
}

TEST(GoldenMaps, TheExampleGivesTheSameMaps) {
    Bitmap town;
    town.LoadFromFile(KORVANE_EXAMPLE);
    Check("town", town.View());
}

TEST(GoldenMaps, GeneratedPicturesGiveTheSameMaps) {
    for (const Picture& p : Pictures()) {
        Loaded loaded;
        Load(p, loaded);
        Check(p.name, loaded.View());
    }
}

TEST(GoldenMaps, LocalVariantsGiveTheSameMaps) {
    Bitmap town;
    town.LoadFromFile(KORVANE_EXAMPLE);
    Check("town", town.View(), Variants::Local);
    for (const Picture& p : Pictures()) {
        Loaded loaded;
        Load(p, loaded);
        Check(p.name, loaded.View(), Variants::Local);
    }
}

struct PreviewCase {
    const char* picture;
    std::uint32_t seed;
    int scale;
    std::uint64_t digest;
    std::uint64_t unmarked; // the file without its mark: every other byte as before the mark
};

// Digests of the preview files as korvane-convert --preview writes them (zlib's output,
// so a zlib that compresses differently changes them too).
constexpr PreviewCase kPreviews[] = {
    {"town", 1, 1, 0xB3A1E01C756E9D3E, 0xE66EFEDA2DF3EBFA},
    {"town", 42, 2, 0x7797D982602BD71E, 0x483E64422068D232},
    {"blocks 64x48", 1, 1, 0x672B0711AB851038, 0x92DD07D1E25073AC},
    {"walls 120x90", 42, 1, 0xEB610246C0C62617, 0xA60EAF83C93DE0CB},
    {"cells with off colours 255x255", 3000000000, 1, 0x07A945FCFECBB87E, 0x0AC212CD3E4B0F22},
    {"stripes down 61x23", 1, 3, 0x63F271984B70686F, 0x622E06F37C0B666F},
};

// The file with its tEXt chunks taken out.
std::vector<std::uint8_t> WithoutText(std::vector<std::uint8_t> file) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::string(begin + 4, begin + 8) == "tEXt")
            file.erase(begin, begin + static_cast<std::ptrdiff_t>(length + 12));
        else at += length + 12;
    }
    return file;
}

TEST(GoldenPreviews, TheTemplateTilesetDrawsTheSamePreviews) {
    std::map<std::string, Loaded> pictures;
    for (const Picture& p : Pictures())
        for (const PreviewCase& c : kPreviews)
            if (p.name == c.picture && !pictures.contains(p.name)) Load(p, pictures[p.name]);
    Bitmap town;
    town.LoadFromFile(KORVANE_EXAMPLE);
    for (const PreviewCase& c : kPreviews) {
        const PictureView picture =
            c.picture == std::string("town") ? town.View() : pictures.at(c.picture).View();
        ResetMapState();
        MapWidth = static_cast<std::uint8_t>(picture.width);
        MapHeight = static_cast<std::uint8_t>(picture.height);
        Step1Execute(picture);
        Step2Execute(c.seed);
        const std::vector<std::uint8_t> file =
            render::EncodePreview(render::RenderMap(render::TemplateTileset(), c.scale).image);
        const std::uint64_t digest = Fnv1a(file);
        EXPECT_EQ(digest, c.digest) << c.picture << ", seed " << c.seed << ", scale " << c.scale
                                    << ": 0x" << std::hex << std::uppercase << digest;
        const std::uint64_t unmarked = Fnv1a(WithoutText(file));
        EXPECT_EQ(unmarked, c.unmarked) << c.picture << ", seed " << c.seed << ", unmarked: 0x"
                                        << std::hex << std::uppercase << unmarked;
        std::vector<std::uint8_t> streamed;
        render::StreamPreview(TakeSnapshot(c.seed, std::string()), render::TemplateTileset(),
                              c.scale, [&](const std::uint8_t* data, std::size_t size) {
                                  streamed.insert(streamed.end(), data, data + size);
                              });
        EXPECT_TRUE(streamed == file) << c.picture << ", seed " << c.seed << ": streamed";
    }
}

TEST(GoldenMaps, TheTableHoldsNoCaseThatIsNotChecked) {
    std::size_t cases = std::size(kSeeds) * (Pictures().size() + 1);
    EXPECT_EQ(Table().size(), cases);
    EXPECT_EQ(LocalTable().size(), cases);
}

// Edits of a class grid where nothing else touches them: a block added on white, taken
// away again, or moved to another white place. With local variants only these cells may
// change: those whose classes changed and their four neighbours (the border pass reads
// them), and the rectangle of every block that is not the same before and after (by its
// class, origin, extent and, for class 1, its probes), a stamp's 2 × 2.
using Classes = std::vector<std::uint8_t>; // row-major, w × h

struct Edit {
    std::string name;
    int width = 0, height = 0;
    Classes before, after;
};

std::uint8_t ClassAt(const Classes& c, int w, int x, int y) {
    return c[static_cast<std::size_t>(y) * w + x];
}

// A block as its rule reads it; probes are the class-1 block's left, right, above, below.
struct BlockKey {
    std::uint8_t cls;
    int x, y, xEnd, yEnd;
    int probes;
    auto operator<=>(const BlockKey&) const = default;
};

std::set<BlockKey> BlocksOf(const Classes& c, int w, int h) {
    std::set<BlockKey> blocks;
    const auto at = [&](int x, int y) { return ClassAt(c, w, x, y); };
    const auto silver = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && at(x, y) == 2;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t cls = at(x, y);
            if (cls != 1 && cls != 3 && cls != 5 && cls != 6 && cls != 8) continue;
            if ((y > 0 && at(x, y - 1) == cls) || (x > 0 && at(x - 1, y) == cls)) continue;
            BlockKey b{cls, x, y, x, y, 0};
            while (b.xEnd + 1 < w && at(b.xEnd + 1, y) == cls) ++b.xEnd;
            while (b.yEnd + 1 < h && at(x, b.yEnd + 1) == cls) ++b.yEnd;
            if (cls == 8) b.xEnd = std::min(w - 1, x + 1), b.yEnd = std::min(h - 1, y + 1);
            if (cls == 1)
                b.probes = silver(x - 1, y) | silver(b.xEnd + 1, y) << 1 | silver(x, y - 1) << 2 |
                           silver(x, b.yEnd + 1) << 3;
            blocks.insert(b);
        }
    return blocks;
}

std::vector<bool> MayChange(const Edit& e) {
    const int w = e.width, h = e.height;
    std::vector<bool> may(static_cast<std::size_t>(w) * h);
    const auto mark = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) may[static_cast<std::size_t>(y) * w + x] = true;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ClassAt(e.before, w, x, y) != ClassAt(e.after, w, x, y))
                for (const auto& [dx, dy] : {std::pair(0, 0), {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    mark(x + dx, y + dy);
    const std::set<BlockKey> before = BlocksOf(e.before, w, h), after = BlocksOf(e.after, w, h);
    std::vector<BlockKey> changed;
    std::ranges::set_symmetric_difference(before, after, std::back_inserter(changed));
    for (const BlockKey& b : changed)
        for (int y = b.y; y <= b.yEnd; ++y)
            for (int x = b.x; x <= b.xEnd; ++x) mark(x, y);
    return may;
}

std::vector<std::uint8_t> MapOf(const Classes& classes, int w, int h, std::uint32_t seed,
                                Variants variants) {
    ResetMapState();
    MapWidth = static_cast<std::uint8_t>(w);
    MapHeight = static_cast<std::uint8_t>(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ClassGrid[CellIndex(x, y)] = ClassAt(classes, w, x, y);
    Step2Execute(seed, variants);
    const std::vector<std::uint8_t> bytes = MapBytes();
    return {bytes.begin() + 2, bytes.end()};
}

// A place for a block of w × h on white, with white all round it, if one is found.
std::optional<std::pair<int, int>> WhitePlace(const Classes& c, int width, int height, int w, int h,
                                              Rng& rng) {
    for (int tries = 0; tries < 200; ++tries) {
        const int x0 = static_cast<int>(rng.Below(static_cast<std::uint32_t>(width - w + 1)));
        const int y0 = static_cast<int>(rng.Below(static_cast<std::uint32_t>(height - h + 1)));
        bool white = true;
        for (int y = y0 - 1; y <= y0 + h && white; ++y)
            for (int x = x0 - 1; x <= x0 + w && white; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height && ClassAt(c, width, x, y) != 0)
                    white = false;
        if (white) return std::pair(x0, y0);
    }
    return std::nullopt;
}

std::vector<Edit> Edits() {
    std::vector<Edit> edits;
    Rng rng(34);
    constexpr std::uint8_t kPaints[] = {1, 2, 3, 3, 5, 5, 6, 6, 8, 4, 7};
    for (int round = 0; edits.size() < 90 && round < 400; ++round) {
        const int width = 20 + static_cast<int>(rng.Below(120));
        const int height = 20 + static_cast<int>(rng.Below(120));
        const Picture p = RandomBlocks("base", width, height, 100 + round, width * height / 60, 6,
                                       {0, 1, 2, 3, 4, 5, 6, 8});
        Classes base;
        for (const std::uint32_t pixel : p.pixels)
            base.push_back(static_cast<std::uint8_t>(std::ranges::find(kClassColours, pixel) -
                                                     std::begin(kClassColours)));
        const std::uint8_t cls = kPaints[rng.Below(std::size(kPaints))];
        const int w = 1 + static_cast<int>(rng.Below(5)), h = 1 + static_cast<int>(rng.Below(5));
        const auto a = WhitePlace(base, width, height, w, h, rng);
        const auto b = WhitePlace(base, width, height, w, h, rng);
        if (!a || !b || *a == *b) continue;
        const auto paint = [&](std::pair<int, int> at) {
            Classes c = base;
            for (int y = at.second; y < at.second + h; ++y)
                for (int x = at.first; x < at.first + w; ++x)
                    c[static_cast<std::size_t>(y) * width + x] = cls;
            return c;
        };
        const std::string block = std::to_string(w) + " x " + std::to_string(h) + " of class " +
                                  std::to_string(cls) + ", round " + std::to_string(round);
        edits.push_back({"added " + block, width, height, base, paint(*a)});
        edits.push_back({"removed " + block, width, height, paint(*a), base});
        edits.push_back({"moved " + block, width, height, paint(*a), paint(*b)});
    }
    return edits;
}

// The cells that changed where MayChange allows none.
int StrayChanges(const Edit& e, std::uint32_t seed, Variants variants, std::string& first) {
    const std::vector<std::uint8_t> before = MapOf(e.before, e.width, e.height, seed, variants);
    const std::vector<std::uint8_t> after = MapOf(e.after, e.width, e.height, seed, variants);
    const std::vector<bool> may = MayChange(e);
    int stray = 0;
    for (std::size_t i = 0; i < may.size(); ++i)
        if (before[i] != after[i] && !may[i] && stray++ == 0)
            first = "(" + std::to_string(i % e.width) + ", " + std::to_string(i / e.width) + ")";
    return stray;
}

TEST(LocalVariants, AnEditMovesOnlyTheTilesOfWhatItTouches) {
    const std::vector<Edit> edits = Edits();
    ASSERT_EQ(edits.size(), 90u);
    int scanStray = 0;
    for (const Edit& e : edits)
        for (const std::uint32_t seed : kSeeds) {
            std::string first;
            EXPECT_EQ(StrayChanges(e, seed, Variants::Local, first), 0)
                << e.name << ", seed " << seed << ": first at " << first;
            scanStray += StrayChanges(e, seed, Variants::Scan, first) > 0;
        }
    // In scan order the same edits move tiles far from them: the corpus shows the difference.
    EXPECT_GT(scanStray, 0);
}

} // namespace
} // namespace korvane::test
