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
#include <map>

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

std::uint64_t MapDigest(const PictureView& picture, std::uint32_t seed, bool dirty) {
    ResetMapState();
    if (dirty) Dirty();
    MapWidth = static_cast<std::uint8_t>(picture.width);
    MapHeight = static_cast<std::uint8_t>(picture.height);
    Step1Execute(picture);
    Step2Execute(seed);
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

// minstd_rand takes seeds modulo 2^31 - 1 and 0 as 1, so these four are four runs.
constexpr std::uint32_t kSeeds[] = {1, 42, 2147483646, 3000000000};

void Check(const std::string& name, const PictureView& picture) {
    for (std::uint32_t seed : kSeeds) {
        const Golden actual{MapDigest(picture, seed, false), MapDigest(picture, seed, true)};
        char row[160];
        std::snprintf(row, sizeof row,
                      "{{\"%s\", %" PRIu32 "u}, {0x%016" PRIX64 "u, 0x%016" PRIX64 "u}},",
                      name.c_str(), seed, actual.clean, actual.dirty);
        const auto found = Table().find({name, seed});
        if (found == Table().end()) {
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
}

} // namespace
} // namespace korvane::test
