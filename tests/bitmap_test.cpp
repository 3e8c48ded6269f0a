/*
 * Tests for BMP loading and for opening a picture as the map. The first group encodes BmpFile
 * values field by field and checks that Bitmap::LoadFromMemory either decodes each accepted
 * variant to exact 0xRRGGBB pixels or throws one exact message, leaving the earlier picture in
 * place. The OpenTest fixture writes files into a TempDir and collects log lines through a sink.
 * Its tests check OpenBitmap's effect on the MapWidth and MapHeight globals, on SaveToBinary
 * output and on ClassGrid after Step1Execute.
 */
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "grid_util.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"
#include "temp_dir.hpp"
#include "test_util.hpp"

#include <cstdio>
#include <stdexcept>

namespace korvane::test {
namespace {

// Every fixture is loaded into a fresh Bitmap, so one variant's result cannot leak into the next.
TEST(BmpReader, ReadsEveryAcceptedVariantExactly) {
    for (const Fixture& f : AcceptedFixtures()) {
        Bitmap bmp;
        try {
            // The second argument is the name that prefixes every error message, as the "t.bmp:
            // ..." texts in Refusals show.
            bmp.LoadFromMemory(f.file.Encode(), "t.bmp");
        } catch (const std::exception& e) {
            // The failure is non-fatal and the loop continues, so one run reports every variant
            // that fails to load and skips only that variant's size and pixel checks.
            ADD_FAILURE() << f.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(bmp.Width(), f.width) << f.name;
        EXPECT_EQ(bmp.Height(), f.height) << f.name;
        EXPECT_EQ(Pixels(bmp), f.expected) << f.name;
    }
}

TEST(BmpReader, EmptyFileIsAZeroByZeroPicture) {
    Bitmap bmp;
    // A real picture is loaded first, so a 0 × 0 result proves the empty input replaced it rather
    // than leaving a default state.
    bmp.LoadFromMemory(AcceptedFixtures()[0].file.Encode(), "t.bmp");
    bmp.LoadFromMemory({}, "t.bmp");
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 0);
}

// Builds an all-white, bottom-up, 24-bit picture with the default 40-byte header.
BmpFile Plain24(int w, int h) {
    BmpFile f;
    f.width = w;
    f.height = h;
    // The cast to size_t happens before the multiply, so w * h is computed in size_t.
    f.pixelData =
        PackRows(w, h, 24, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFFFFFF));
    return f;
}

BmpFile Paletted(int bpp, std::vector<std::uint32_t> palette, std::vector<std::uint32_t> indices,
                 int w, int h) {
    BmpFile f;
    f.width = w;
    f.height = h;
    f.bpp = static_cast<std::uint16_t>(bpp);
    f.palette = palette;
    // The colours-used field equals the number of entries written, so the header and the palette
    // bytes agree.
    f.colourCount = static_cast<std::uint32_t>(palette.size());
    f.pixelData = PackRows(w, h, bpp, indices);
    return f;
}

// An RLE8 picture with a two-entry palette; index 0 is white and index 1 is black, and the stream
// is stored byte for byte.
BmpFile Rle8(Bytes stream, int w = 4, int h = 2) {
    BmpFile f;
    f.width = w;
    f.height = h;
    f.bpp = 8;
    f.compression = 1;
    f.palette = {0xFFFFFF, 0x000000};
    f.colourCount = 2;
    f.pixelData = std::move(stream);
    return f;
}

// A one-pixel bit-field picture with the given masks.
Bytes Masked(int bpp, std::vector<std::uint32_t> masks, std::uint32_t headerSize = 40) {
    BmpFile f;
    f.headerSize = headerSize;
    f.bpp = static_cast<std::uint16_t>(bpp);
    f.compression = 3;
    f.masks = std::move(masks);
    f.pixelData = Bytes(4);
    return f.Encode();
}

// Takes the file by value, so the lambda edits a copy and the caller's BmpFile is unchanged.
template <typename Change> Bytes Changed(BmpFile f, Change change) {
    change(f);
    return f.Encode();
}

// One broken file, with the exact what() text the reader must throw for it.
struct Refusal {
    const char* name;
    Bytes bytes;
    std::string message;
};

std::vector<Refusal> Refusals() {
    // good is 70 bytes: a 14-byte file header, a 40-byte info header and two rows of stride
    // (2·24+31)/32·4 = 8 bytes. These give the "70 bytes" and "16 bytes" in the messages below.
    const Bytes good = Plain24(2, 2).Encode();
    // Truncates the bytes to n; every call here passes an n smaller than the size.
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    // Writes v little-endian at byte at. Offset 14 is the info header's size field and offset 10
    // is the pixel data offset field.
    auto poke32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    return {
        {"not a BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "t.bmp: neither a BMP nor a PNG file"},
        {"one byte", {'B'}, "t.bmp: neither a BMP nor a PNG file"},
        {"file header only", cut(good, 14), "t.bmp: the file ends inside its headers"},
        {"info header cut", cut(good, 30), "t.bmp: the file ends inside its headers"},
        {"unknown header size", poke32(good, 14, 64), "t.bmp: unknown info header size 64"},
        {"planes", Changed(Plain24(2, 2), [](BmpFile& f) { f.planes = 2; }),
         "t.bmp: the number of planes is 2, not 1"},
        {"depth", Changed(Plain24(2, 2), [](BmpFile& f) { f.bpp = 2; }),
         "t.bmp: unknown colour depth of 2 bits"},
        {"unknown compression", Changed(Plain24(2, 2), [](BmpFile& f) { f.compression = 9; }),
         "t.bmp: unknown compression 9"},
        {"JPEG", Changed(Plain24(2, 2), [](BmpFile& f) { f.compression = 4; }),
         "t.bmp: embedded JPEG pictures are not supported"},
        {"PNG", Changed(Plain24(2, 2), [](BmpFile& f) { f.compression = 5; }),
         "t.bmp: embedded PNG pictures are not supported"},
        {"RLE8 on 24 bits", Changed(Plain24(2, 2), [](BmpFile& f) { f.compression = 1; }),
         "t.bmp: compression 1 does not fit a depth of 24 bits"},
        {"bit fields on 8 bits",
         Changed(Paletted(8, {0}, {0}, 1, 1), [](BmpFile& f) { f.compression = 3; }),
         "t.bmp: compression 3 does not fit a depth of 8 bits"},
        {"zero width", Changed(Plain24(2, 2), [](BmpFile& f) { f.width = 0; }),
         "t.bmp: the width 0 is not positive"},
        {"negative width", Changed(Plain24(2, 2), [](BmpFile& f) { f.width = -2; }),
         "t.bmp: the width -2 is not positive"},
        {"zero height", Changed(Plain24(2, 2), [](BmpFile& f) { f.height = 0; }),
         "t.bmp: the height is 0"},
        {"too wide", Plain24(300, 200).Encode(),
         "t.bmp is 300 × 200 pixels; a map is at most 255 × 255 cells"},
        {"256 tall, no pixel data", cut(Plain24(1, 256).Encode(), 54),
         "t.bmp is 1 × 256 pixels; a map is at most 255 × 255 cells"},
        {"huge top-down height", Changed(Plain24(2, 2), [](BmpFile& f) { f.height = INT32_MIN; }),
         "t.bmp is 2 × 2147483648 pixels; a map is at most 255 × 255 cells"},
        {"palette too large",
         Changed(Paletted(4, std::vector<std::uint32_t>(17), {0}, 1, 1), [](BmpFile&) {}),
         "t.bmp: the palette has 17 colours; a 4-bit picture has at most 16"},
        {"palette past the end",
         cut(Paletted(8, std::vector<std::uint32_t>(200), {0}, 1, 1).Encode(), 300),
         "t.bmp: the file ends inside its headers"},
        {"zero mask", Masked(16, {0xF800, 0, 0x1F}), "t.bmp: a colour mask is zero"},
        {"overlapping masks", Masked(32, {0xFF0000, 0x01FF00, 0xFF}),
         "t.bmp: the colour masks overlap"},
        {"alpha overlaps", Masked(32, {0xFF0000, 0xFF00, 0xFF, 0xFF}, 56),
         "t.bmp: the colour masks overlap"},
        {"mask wider than 16 bits", Masked(16, {0xF0000, 0xF0, 0xF}),
         "t.bmp: a colour mask is wider than a 16-bit pixel"},
        {"split mask", Masked(16, {0xF000, 0x0A00, 0xF}),
         "t.bmp: a colour mask is not one run of bits"},
        {"masks cut off",
         cut(Changed(Plain24(1, 1),
                     [](BmpFile& f) {
                         // Comma-chained assignments turn the 24-bit file into 16-bit bit fields.
                         // The headers then end at 14 + 40 + 12 mask bytes = 66, so cutting at 60
                         // stops inside the masks.
                         f.bpp = 16, f.compression = 3, f.masks = {0xF800, 0x7E0, 0x1F};
                     }),
             60),
         "t.bmp: the file ends inside its headers"},
        {"offset inside the headers", Changed(Plain24(2, 2), [](BmpFile& f) { f.dataOffset = 20; }),
         "t.bmp: the pixel data offset 20 lies inside the headers"},
        {"offset inside the palette",
         Changed(Paletted(8, {0, 0, 0}, {0}, 1, 1), [](BmpFile& f) { f.dataOffset = 60; }),
         "t.bmp: the pixel data offset 60 lies inside the headers"},
        {"offset past the end", poke32(good, 10, 1000),
         "t.bmp: the pixel data offset 1000 lies past the end of the file (70 bytes)"},
        {"pixel data cut short", cut(good, good.size() - 1),
         "t.bmp: the pixel data is cut short: 15 of 16 bytes"},
        {"no pixel data", cut(good, 54), "t.bmp: the pixel data is cut short: 0 of 16 bytes"},
        {"index past the palette", Paletted(4, {0, 0, 0, 0}, {0, 9, 0, 0}, 2, 2).Encode(),
         "t.bmp: pixel (1, 0) uses colour 9 of a 4-colour palette"},
        {"RLE index past the palette", Rle8({4, 0, 0, 0, 1, 5, 0, 1}).Encode(),
         "t.bmp: pixel (0, 0) uses colour 5 of a 2-colour palette"},
        {"RLE run past the row", Rle8({5, 1, 0, 1}).Encode(),
         "t.bmp: an RLE run goes past the end of row 1"},
        {"RLE absolute past the row", Rle8({2, 1, 0, 3, 1, 1, 1, 0, 0, 1}).Encode(),
         "t.bmp: an RLE run goes past the end of row 1"},
        {"RLE past the picture", Rle8({0, 0, 0, 0, 1, 1, 0, 1}).Encode(),
         "t.bmp: the RLE data runs past the end of the picture"},
        {"RLE delta past the picture", Rle8({0, 2, 5, 0, 0, 1}).Encode(),
         "t.bmp: an RLE delta moves past the end of the picture"},
        {"RLE without its end", Rle8({4, 1, 0, 0, 4, 1}).Encode(),
         "t.bmp: the RLE data ends without its end-of-bitmap marker"},
        {"RLE cut inside a delta", Rle8({0, 2, 1}).Encode(),
         "t.bmp: the RLE data ends without its end-of-bitmap marker"},
        {"RLE top-down", Changed(Rle8({0, 1}), [](BmpFile& f) { f.height = -2; }),
         "t.bmp: RLE pictures cannot be stored top-down"},
    };
}

// Each refusal is loaded over a good picture and must throw runtime_error with its exact message.
// Width and pixels must still match the good picture afterwards.
TEST(BmpReader, RefusesBrokenFilesAndKeepsThePicture) {
    const Fixture keep = AcceptedFixtures()[0];
    for (const Refusal& r : Refusals()) {
        Bitmap bmp;
        bmp.LoadFromMemory(keep.file.Encode(), "keep.bmp");
        try {
            bmp.LoadFromMemory(r.bytes, "t.bmp");
            ADD_FAILURE() << r.name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), r.message) << r.name;
        }
        EXPECT_EQ(bmp.Width(), keep.width) << r.name;
        EXPECT_EQ(Pixels(bmp), keep.expected) << r.name;
    }
}

// sink_ appends each logged line to log_, so tests can compare the whole log. dir_ supplies the
// paths that files are written to and read from.
class OpenTest : public MapTest {
  protected:
    TempDir dir_;
    Bitmap picture_;
    std::vector<std::string> log_;
    LogSink sink_ = [this](const std::string& line) { log_.push_back(line); };
};

// A 64 × 48 picture must set MapHeight to 48 and MapWidth to 64 and log exactly the open line and
// the size line.
TEST_F(OpenTest, SetsTheSizeAndLogsTwoLines) {
    const std::string path = dir_.Write("town.bmp", Plain24(64, 48).Encode());
    OpenBitmap(path, picture_, sink_);
    EXPECT_EQ(MapHeight, 48);
    EXPECT_EQ(MapWidth, 64);
    EXPECT_EQ(picture_.Width(), 64);
    EXPECT_EQ(log_, (std::vector<std::string>{"File opened : " + path, "Size : Y=48 X=64"}));
}

// The log is cleared after the good 3 × 2 open, so any line written by a failing open would show
// at the end.
TEST_F(OpenTest, FailedOpenChangesNothing) {
    OpenBitmap(dir_.Write("good.bmp", Plain24(3, 2).Encode()), picture_, sink_);
    log_.clear();
    // The cases are a missing file, a directory, a header cut after 4 bytes, and a picture one
    // column too wide. The first two report the system error text, and the last two carry the path
    // as their prefix instead of "t.bmp".
    const std::pair<std::string, std::string> cases[] = {
        {dir_.Path("missing.bmp"),
         "Cannot open " + dir_.Path("missing.bmp") + ": No such file or directory"},
        {dir_.path().string(), "Cannot open " + dir_.path().string() + ": Is a directory"},
        {dir_.Write("bad.bmp", {'B', 'M', 1, 2}),
         dir_.Path("bad.bmp") + ": the file ends inside its headers"},
        {dir_.Write("big.bmp", Plain24(256, 1).Encode()),
         dir_.Path("big.bmp") + " is 256 × 1 pixels; a map is at most 255 × 255 cells"},
    };
    for (const auto& [path, message] : cases) {
        try {
            OpenBitmap(path, picture_, sink_);
            ADD_FAILURE() << path << " opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // After four failures, the map size and the picture still come from good.bmp.
    EXPECT_EQ(MapWidth, 3);
    EXPECT_EQ(MapHeight, 2);
    EXPECT_EQ(picture_.Width(), 3);
    EXPECT_TRUE(log_.empty());
}

// An empty file opens as 0 × 0. Saving it writes empty.bin holding only its two size bytes.
TEST_F(OpenTest, EmptyFileGivesAZeroMapAndATwoByteFile) {
    const std::string path = dir_.Write("empty.bmp", {});
    OpenBitmap(path, picture_, sink_);
    EXPECT_EQ(log_.back(), "Size : Y=0 X=0");
    SaveToBinary(dir_.Path("empty"), picture_.View(), sink_);
    EXPECT_EQ(ReadFile(dir_.path() / "empty.bin"), (Bytes{0, 0}));
}

// The large picture is all black and the small one all white. small.bin holds two size bytes and
// then one byte for each of the four cells of the 2 × 2 picture.
TEST_F(OpenTest, SmallerPictureKeepsTheOldCellsBeyondItsSize) {
    BmpFile large = Plain24(4, 3);
    large.pixelData = PackRows(4, 3, 24, std::vector<std::uint32_t>(12, 0x000000)); // class 1
    OpenBitmap(dir_.Write("large.bmp", large.Encode()), picture_, sink_);
    SaveToBinary(dir_.Path("large"), picture_.View(), sink_);
    OpenBitmap(dir_.Write("small.bmp", Plain24(2, 2).Encode()), picture_, sink_);
    EXPECT_EQ(MapWidth, 2);
    EXPECT_EQ(MapHeight, 2);
    SaveToBinary(dir_.Path("small"), picture_.View(), sink_);
    EXPECT_EQ(ReadFile(dir_.path() / "small.bin"), (Bytes{2, 2, 24, 24, 24, 24}));
    // These cells lie inside the 4 × 3 picture but outside the 2 × 2 one, so they must still hold
    // the class from the large picture.
    EXPECT_EQ(ClassGrid[CellIndex(3, 2)], 1);
    EXPECT_EQ(ClassGrid[CellIndex(2, 0)], 1);
}

// The same 8 × 6 colours are stored once as 24-bit and once as 8-bit indices, and both must
// produce the same ClassGrid.
TEST_F(OpenTest, PalettePictureClassifiesAsTheSame24BitPicture) {
    const std::vector<std::uint32_t> palette = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00,
                                                0x0000FF, 0x404040, 0xFF0000, 0xFF00FF,
                                                0x008000, 0xFF8040, 0x00FFFF, 0x123456};
    std::vector<std::uint32_t> indices, colours;
    for (int i = 0; i < 48; ++i) {
        // 7 and 12 share no factor, so i·7 % 12 visits all twelve indices, each four times over 48
        // pixels. For example, i = 1 gives index 7, which is why cell (1, 0) is checked.
        indices.push_back(static_cast<std::uint32_t>(i * 7 % 12));
        colours.push_back(palette[indices.back()]);
    }
    BmpFile truecolour = Plain24(8, 6);
    truecolour.pixelData = PackRows(8, 6, 24, colours);
    OpenBitmap(dir_.Write("a.bmp", truecolour.Encode()), picture_, sink_);
    Step1Execute(picture_.View());
    const Grid expected = ClassGrid;
    // The grid is zeroed before the second run, so classes left over from the first run cannot
    // hide a difference.
    ClassGrid.fill(0);
    // Paletted and Plain24 both pack rows bottom-up, so the two files differ only in how their
    // pixels are stored.
    OpenBitmap(dir_.Write("b.bmp", Paletted(8, palette, indices, 8, 6).Encode()), picture_, sink_);
    Step1Execute(picture_.View());
    EXPECT_EQ(ClassGrid, expected);
    EXPECT_EQ(ClassGrid[CellIndex(1, 0)], 7); // index 7 is magenta
}

} // namespace
} // namespace korvane::test
