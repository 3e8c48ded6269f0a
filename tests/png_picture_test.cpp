/*
 * Tests the picture loader on PNG input. Each PNG fixture must give the same pixels as a 24-bit
 * BMP of its expected colours. A table of damaged or oversized files must each be refused in exact
 * words while the picture already loaded stays. The picture reader and the tileset decoder must
 * refuse shared faults alike, and the first bytes, not the name, pick the format. Helpers build
 * PngFiles and then edit their chunk lists through SplitChunks and JoinChunks to break one thing
 * at a time.
 */
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "png.hpp"
#include "png_picture.hpp"
#include "png_writer.hpp"
#include "temp_dir.hpp"
#include "test_util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace korvane::test {
namespace {

// Builds the BMP form of a list of colours, used as the reference the PNG reader must match.
Bytes Bmp24(int w, int h, const std::vector<std::uint32_t>& colours) {
    return Uncompressed(40, 24, colours, w, h, false).Encode();
}

TEST(PngReader, EveryColourTypeAndDepthReadsAsTheSamePictureInBmp) {
    // A fixture that fails to load is reported and skipped, so the remaining fixtures are still
    // checked. Comparing against both the BMP and the expected list shows the two readers agree
    // and that both are right.
    for (const PngFixture& f : PngFixtures()) {
        Bitmap png, bmp;
        try {
            png.LoadFromMemory(f.file.Encode(), "t.png");
        } catch (const std::exception& e) {
            ADD_FAILURE() << f.name << ": " << e.what();
            continue;
        }
        bmp.LoadFromMemory(Bmp24(f.file.width, f.file.height, f.expected), "t.bmp");
        EXPECT_EQ(png.Width(), f.file.width) << f.name;
        EXPECT_EQ(png.Height(), f.file.height) << f.name;
        EXPECT_EQ(Pixels(png), Pixels(bmp)) << f.name;
        EXPECT_EQ(Pixels(png), f.expected) << f.name;
        EXPECT_EQ(png.NotOpaquePixels(), f.notOpaque) << f.name;
    }
}

// Every pixel gets the same colour, pushed as red, green, blue from bits 16, 8 and 0; 0xFF8040
// gives samples 255, 128, 64.
PngFile Rgb8(int w, int h, std::uint32_t colour = 0xFFFFFF) {
    PngFile f;
    f.width = w;
    f.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {16, 8, 0}) f.samples.push_back(colour >> shift & 0xFF);
    return f;
}

// The palette has four entries, so indices 0 to 3 are valid and any higher index is one the reader
// must refuse.
PngFile Indexed(int w, int h, std::vector<std::uint16_t> indices, bool interlaced = false) {
    PngFile f;
    f.width = w;
    f.height = h;
    f.colourType = kPalette;
    f.interlaced = interlaced;
    f.palette = {0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF};
    f.samples = std::move(indices);
    return f;
}

// When the chunk is missing, the failure is recorded and 0 is returned, so callers go on with
// chunk 0 instead of indexing out of range.
std::size_t Find(const std::vector<Chunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Rejoining after the edit writes fresh chunk lengths and checksums, so only the intended change
// is wrong.
template <typename Change> Bytes Edited(const Bytes& png, Change change) {
    std::vector<Chunk> chunks = SplitChunks(png);
    change(chunks);
    return JoinChunks(chunks);
}

// The index passed to JoinChunks marks the one chunk whose checksum is written wrong.
Bytes WithBadCrc(const Bytes& png, const std::string& type) {
    const std::vector<Chunk> chunks = SplitChunks(png);
    return JoinChunks(chunks, static_cast<int>(Find(chunks, type)));
}

// Writes big-endian, as PNG stores integers: 300 becomes 0, 0, 1, 44.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Chunk 0 is IHDR, whose data starts with width then height. Because the file is rejoined, its
// checksum stays valid and only the size check can fire.
Bytes WithSize(const Bytes& png, std::uint32_t w, std::uint32_t h) {
    return Edited(png, [&](std::vector<Chunk>& c) {
        PutU32(c[0].data, 0, w);
        PutU32(c[0].data, 4, h);
    });
}

// Cut(good, 8) leaves the 8-byte signature alone. Cut(good, 20) ends inside IHDR's data. Cutting
// 12 bytes off the end drops exactly IEND, which is a length, a type and a CRC with no data.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

struct Refusal {
    const char* name;
    Bytes bytes;
    std::string message;
};

// good is a 3 × 2 white picture; every case below derives from it or from a small palette picture.
std::vector<Refusal> Refusals() {
    const Bytes good = Rgb8(3, 2).Encode();
    // Inserts after IHDR, or before IEND, which puts the text after the image data.
    auto withText = [&](bool afterImage) {
        return Edited(good, [&](std::vector<Chunk>& c) {
            c.insert(afterImage ? c.end() - 1 : c.begin() + 1, Chunk{"tEXt", {'k', 0, 'v'}});
        });
    };
    // Scaling by 257 turns each 8-bit sample into an exact 16-bit one (255 becomes 65535). 0x1234
    // (4660) and 1 are not multiples of 257. With three samples per pixel, index 4 is pixel 1 and
    // index 16 is pixel 5, so the message must name only the first, (1, 0).
    PngFile inexact = Rgb8(3, 2);
    inexact.depth = 16;
    for (std::uint16_t& s : inexact.samples) s = static_cast<std::uint16_t>(s * 257);
    inexact.samples[4] = 0x1234;  // green of pixel (1, 0)
    inexact.samples[16] = 0x0001; // green of pixel (2, 1): a later one
    PngFile inexactGrey;
    inexactGrey.width = 2;
    inexactGrey.colourType = kGrey;
    inexactGrey.depth = 16;
    // 257 × 9 is exact, but 65534 is one short of 65535, so the second pixel is refused.
    inexactGrey.samples = {257 * 9, 65534};
    // Scan order, not the order of the interlace passes: (3, 0) is in pass 6, (0, 4) in pass 3.
    std::vector<std::uint16_t> indices(64, 1);
    indices[3] = 9;
    indices[4 * 8] = 8;

    const std::string size = "t.png is 300 × 200 pixels; a map is at most 255 × 255 cells";
    const std::string cutShort = "t.png: the file is cut short: it ends before its IEND chunk";
    const std::string crc = "t.png: a chunk's checksum is wrong: the file is damaged";
    std::vector<Chunk> many = SplitChunks(good);
    // 1100 text chunks after IHDR overrun the reader's limit on metadata.
    for (int i = 0; i < 1100; ++i) many.insert(many.begin() + 1, Chunk{"tEXt", {'k', 0, 'v'}});
    return {
        {"damaged signature",
         [&] {
             // Damaging a byte inside the signature gives a different message from a file that
             // does not start with the signature at all.
             Bytes b = good;
             b[4] = '\n';
             return b;
         }(),
         "t.png: not a PNG file (its signature is damaged)"},
        {"signature only", Cut(good, 8), cutShort},
        {"CRC error in an ancillary chunk before the image", WithBadCrc(withText(false), "tEXt"),
         crc},
        {"CRC error in an ancillary chunk after the image", WithBadCrc(withText(true), "tEXt"),
         crc},
        {"CRC error in IHDR", WithBadCrc(good, "IHDR"), crc},
        {"CRC error in IDAT", WithBadCrc(good, "IDAT"), crc},
        {"CRC error in IEND", WithBadCrc(good, "IEND"), crc},
        {"cut inside IHDR", Cut(good, 20), cutShort},
        {"cut inside IDAT", Cut(good, good.size() - 20), cutShort},
        {"no IEND", Cut(good, good.size() - 12), cutShort},
        {"bad zlib stream",
         Edited(good, [](std::vector<Chunk>& c) { c[Find(c, "IDAT")].data[0] = 0x77; }),
         "t.png: the compressed pixel data is damaged"},
        {"wrong zlib checksum",
         Edited(good, [](std::vector<Chunk>& c) { c[Find(c, "IDAT")].data.back() ^= 1; }),
         "t.png: the compressed pixel data is damaged"},
        {"pixel data ends early",
         Edited(good, [](std::vector<Chunk>& c) { c[Find(c, "IDAT")].data.resize(8); }),
         "t.png: the compressed pixel data ends before the last row"},
        {"no IDAT",
         Edited(good, [](std::vector<Chunk>& c) { c.erase(c.begin() + Find(c, "IDAT")); }),
         "t.png: its chunks are out of order, or the pixel data is missing"},
        {"palette picture without PLTE",
         Edited(Indexed(2, 1, {0, 1}).Encode(),
                [](std::vector<Chunk>& c) { c.erase(c.begin() + Find(c, "PLTE")); }),
         "t.png: a palette picture without a palette (no PLTE chunk)"},
        {"index beyond the palette", Indexed(3, 2, {0, 1, 2, 3, 3, 9}).Encode(),
         "t.png: pixel (2, 1) uses colour 9 of a 4-colour palette"},
        {"index beyond the palette, interlaced", Indexed(8, 8, indices, true).Encode(),
         "t.png: pixel (3, 0) uses colour 9 of a 4-colour palette"},
        {"zero width", WithSize(good, 0, 2), "t.png: the width is 0"},
        {"zero height", WithSize(good, 3, 0), "t.png: the height is 0"},
        {"16-bit colour not an 8-bit value", inexact.Encode(),
         "t.png: pixel (1, 0) has the 16-bit sample 4660, which is no exact 8-bit value; save the "
         "picture with 8 bits per channel"},
        {"16-bit grey not an 8-bit value", inexactGrey.Encode(),
         "t.png: pixel (1, 0) has the 16-bit sample 65534, which is no exact 8-bit value; save the "
         "picture with 8 bits per channel"},
        {"too large, the header alone", Cut(WithSize(good, 300, 200), 33), size},
        {"too large, whole", Rgb8(256, 1).Encode(),
         "t.png is 256 × 1 pixels; a map is at most 255 × 255 cells"},
        {"beyond the format's largest width", WithSize(good, 0x80000000u, 1),
         "t.png is 2147483648 × 1 pixels; a map is at most 255 × 255 cells"},
        {"too large, but the header is damaged",
         JoinChunks(SplitChunks(WithSize(good, 300, 200)), 0), crc},
        {"too many metadata chunks", JoinChunks(many),
         "t.png: the file holds more metadata than a picture may"},
    };
}

// Faults the library lets through, found by the chunk walk both readers share, and one it
// finds itself: both readers say each the same way.
TEST(PngReaders, PicturesAndTilesetsRefuseTheSameFaultsInTheSameWords) {
    // The tRNS gives index 0 alpha 255, index 1 alpha 0 and index 2 alpha 128, and leaves index 3
    // opaque. In {0, 1, 2, 3, 3, 1}, two pixels use 1 and one uses 2, so 3 pixels are not opaque.
    PngFile translucent = Indexed(3, 2, {0, 1, 2, 3, 3, 1});
    translucent.paletteAlpha = {255, 0, 128};
    const Bytes good = translucent.Encode();
    PngFile grey;
    grey.colourType = kGrey;
    grey.samples = {7};
    // A grey tRNS of 7 makes the single grey-7 pixel fully transparent, as the last check shows.
    grey.transparent = {7};
    // Resizes tRNS's data: 5 entries overrun a 4-colour palette, and 4 bytes differ from the 2 a
    // grey picture needs.
    const auto trnsData = [](const Bytes& png, std::size_t size) {
        return Edited(png, [&](std::vector<Chunk>& c) { c[Find(c, "tRNS")].data.resize(size); });
    };
    const struct {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"tRNS before PLTE",
         Edited(good,
                [](std::vector<Chunk>& c) { std::swap(c[Find(c, "PLTE")], c[Find(c, "tRNS")]); }),
         "its chunks are out of order: tRNS comes before PLTE"},
        {"tRNS after the pixel data",
         Edited(good,
                [](std::vector<Chunk>& c) {
                    // Copied before the erase, since the erase would leave a reference dangling.
                    // Reinsertion before IEND places tRNS after IDAT.
                    const Chunk trns = c[Find(c, "tRNS")];
                    c.erase(c.begin() + Find(c, "tRNS"));
                    c.insert(c.end() - 1, trns);
                }),
         "its chunks are out of order: tRNS comes after the pixel data"},
        {"palette tRNS longer than PLTE", trnsData(good, 5),
         "its tRNS chunk holds 5 entries, more than the 4 colours of its palette"},
        {"grey tRNS of 4 bytes", trnsData(grey.Encode(), 4),
         "its tRNS chunk holds 4 bytes, not the 2 of a grey picture"},
        {"cut inside IEND's checksum", Cut(good, good.size() - 2),
         "the file is cut short: it ends before its IEND chunk"},
        {"zlib stream without its Adler-32",
         Edited(good,
                [](std::vector<Chunk>& c) {
                    // The last four bytes of a zlib stream are its Adler-32, so this leaves a
                    // complete deflate stream without its checksum.
                    Bytes& data = c[Find(c, "IDAT")].data;
                    data.resize(data.size() - 4);
                }),
         "the compressed pixel data ends before its checksum"},
        {"cut inside IDAT", Cut(good, good.size() - 20),
         "the file is cut short: it ends before its IEND chunk"},
    };
    // Each case goes through both readers, which must agree word for word after the file name.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { ReadPngPicture(c.bytes, "t.png"); }), "t.png: " + c.reason)
            << c.name << ", as a picture";
        EXPECT_EQ(ErrorOf([&] { png::Decode(c.bytes, "t.png"); }), "t.png: " + c.reason)
            << c.name << ", as a tileset";
    }
    EXPECT_EQ(ReadPngPicture(good, "t.png").notOpaque, 3);
    EXPECT_EQ(png::Decode(grey.Encode(), "t.png").At(0, 0), (png::Rgba{7, 7, 7, 0}));
}

// A good picture is loaded first. After each refusal, its width and pixels must still be there, so
// a failed load must leave the old picture in place. Only runtime_error is caught, so any other
// exception fails the test.
TEST(PngReader, RefusesBrokenFilesAndKeepsThePicture) {
    const PngFixture keep = PngFixtures().front();
    for (const Refusal& r : Refusals()) {
        Bitmap bmp;
        bmp.LoadFromMemory(keep.file.Encode(), "keep.png");
        try {
            bmp.LoadFromMemory(r.bytes, "t.png");
            ADD_FAILURE() << r.name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), r.message) << r.name;
        }
        EXPECT_EQ(bmp.Width(), keep.file.width) << r.name;
        EXPECT_EQ(Pixels(bmp), keep.expected) << r.name;
    }
}

TEST(PngReader, LargestPictureAndMetadataAreAccepted) {
    Bitmap bmp;
    // 255 × 255 is the largest map picture accepted; 256 × 1 is refused in the table above.
    bmp.LoadFromMemory(Rgb8(255, 255, 0x0000FF).Encode(), "t.png");
    EXPECT_EQ(bmp.Width(), 255);
    EXPECT_EQ(bmp.Height(), 255);
    // Gamma, a colour profile too big to keep, text and unknown chunks change nothing.
    Bytes profile(2 << 20, 'p');
    const Bytes decorated = Edited(Rgb8(2, 1, 0xFF8040).Encode(), [&](std::vector<Chunk>& c) {
        c.insert(c.begin() + 1, Chunk{"gAMA", {0, 0, 0x3A, 0x98}});
        c.insert(c.begin() + 1, Chunk{"iCCP", profile});
        c.insert(c.end() - 1, Chunk{"tEXt", {'k', 0, 'v'}});
        c.insert(c.end() - 1, Chunk{"zzZz", {1, 2, 3}});
    });
    bmp.LoadFromMemory(decorated, "t.png");
    EXPECT_EQ(Pixels(bmp), (std::vector<std::uint32_t>{0xFF8040, 0xFF8040}));
}

// Gives each test its own temporary directory to write files into.
class PictureFiles : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(PictureFiles, TheFirstBytesChooseTheFormatNotTheName) {
    const std::vector<std::uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF};
    PngFile png = Rgb8(3, 1);
    png.samples = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Bitmap picture;
    // PNG bytes under a .bmp name, then BMP bytes under a .png name: both load by their content.
    picture.LoadFromFile(dir_.Write("town.bmp", png.Encode()));
    EXPECT_EQ(Pixels(picture), colours);
    picture.LoadFromFile(dir_.Write("town.png", Bmp24(3, 1, {0x000000, 0xFFFFFF, 0x000000})));
    EXPECT_EQ(Pixels(picture), (std::vector<std::uint32_t>{0x000000, 0xFFFFFF, 0x000000}));
    const std::string gif = dir_.Write("town.gif", {'G', 'I', 'F', '8', '9', 'a'});
    try {
        picture.LoadFromFile(gif);
        ADD_FAILURE() << "GIF accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), gif + ": neither a BMP nor a PNG file");
    }
    const std::string broken = dir_.Write("broken.png", Cut(png.Encode(), 30));
    try {
        picture.LoadFromFile(broken);
        ADD_FAILURE() << "cut PNG accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), broken + ": the file is cut short: it ends before its IEND chunk");
    }
    // The refused GIF and the cut PNG leave the 3-pixel-wide picture from the last good load.
    EXPECT_EQ(picture.Width(), 3);
}

TEST_F(PictureFiles, APngFileLargerThanAnyPictureNeedsIsNotRead) {
    const std::string path = dir_.Write("huge.png", Rgb8(1, 1).Encode());
    // Sparse: the size is there without the bytes.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MaxPngFileSize + 1)), 0);
    Bitmap picture;
    try {
        picture.LoadFromFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(),
                  path + ": the file is 67108865 bytes; a PNG picture may take at most 67108864");
    }
}

// 32-bit pictures whose pixels store alpha values a, top row first.
Bytes Bmp32(std::uint32_t compression, std::vector<std::uint32_t> masks,
            std::vector<std::uint8_t> alphas) {
    // Each alpha becomes the top byte over pure green. Compression 0 uses a 40-byte header; the
    // mask forms (3 for bit fields, 6 for alpha bit fields) use a 124-byte header that holds the
    // masks.
    std::vector<std::uint32_t> px;
    for (std::uint8_t a : alphas) px.push_back(std::uint32_t{a} << 24 | 0x00FF00);
    BmpFile f = Uncompressed(compression == 0 ? 40 : 124, 32, px, static_cast<int>(alphas.size()),
                             1, false);
    f.compression = compression;
    f.masks = std::move(masks);
    return f.Encode();
}

TEST(PictureAlpha, BmpCountsAlphaOnlyFromAMaskThatIsNotAllZero) {
    // Alphas {255, 0, 128, 255} give 2 pixels that are not opaque. Alphas that are all 0 count as
    // none, and without an alpha mask the top byte is ignored. The first pixel stays 0x00FF00 in
    // every case, so alpha never leaks into the colour.
    const std::vector<std::uint32_t> withAlpha = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const struct {
        const char* name;
        Bytes bytes;
        int notOpaque;
    } cases[] = {
        {"alpha mask, real alpha", Bmp32(3, withAlpha, {255, 0, 128, 255}), 2},
        {"alpha bit fields, real alpha", Bmp32(6, withAlpha, {10, 255, 255}), 1},
        {"alpha mask, every value 0", Bmp32(3, withAlpha, {0, 0, 0}), 0},
        {"alpha mask, every value full", Bmp32(3, withAlpha, {255, 255}), 0},
        {"no alpha mask, top byte set", Bmp32(0, {}, {0, 128, 255}), 0},
        {"24-bit", Bmp24(2, 1, {0x00FF00, 0x00FF00}), 0},
    };
    for (const auto& c : cases) {
        Bitmap bmp;
        bmp.LoadFromMemory(c.bytes, "t.bmp");
        EXPECT_EQ(bmp.NotOpaquePixels(), c.notOpaque) << c.name;
        EXPECT_EQ(Pixels(bmp).front(), 0x00FF00u) << c.name;
    }
    // A later picture without alpha does not keep the count.
    Bitmap bmp;
    // The second load must reset the count the first one set.
    bmp.LoadFromMemory(Bmp32(3, withAlpha, {1}), "t.bmp");
    bmp.LoadFromMemory(Bmp24(1, 1, {0}), "t.bmp");
    EXPECT_EQ(bmp.NotOpaquePixels(), 0);
}

} // namespace
} // namespace korvane::test
