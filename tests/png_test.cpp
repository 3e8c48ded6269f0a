/*
 * Tests the png module: round trips through Encode and Decode under several option sets, and
 * palette decoding checked against libspng's own RGBA output. It also covers refusals that name
 * the failing pixel, the limits of the indexed form and of encoding, and damaged or oversized
 * files. The written Software text must sit right before the image data, with RowEncoder giving
 * the same bytes row by row, and ReadSoftware must find the text or quietly give none. Helpers
 * build gradients and raw chunks, with zlib's crc32 supplying checksums.
 */
#include "png.hpp"
#include "test_util.hpp"

#include "png_writer.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace korvane::test {
namespace {

using png::Image;
using png::Rgba;
using Bytes = std::vector<std::uint8_t>;

// Every pixel a different colour, alpha varying too.
Image Gradient(int w, int h) {
    Image image = png::MakeRgba(w, h);
    // Pixel n gets red n, green n >> 8 and blue n × 3, each cut to a byte, and alpha 255 − n % 7.
    // For n = 300 that is 44, 1, 132, 249. Red and green together hold n, so pixels stay distinct
    // up to 65536.
    for (std::size_t n = 0; n < image.pixels.size() / 4; ++n) {
        image.pixels[n * 4] = static_cast<std::uint8_t>(n);
        image.pixels[n * 4 + 1] = static_cast<std::uint8_t>(n >> 8);
        image.pixels[n * 4 + 2] = static_cast<std::uint8_t>(n * 3);
        image.pixels[n * 4 + 3] = static_cast<std::uint8_t>(255 - n % 7);
    }
    return image;
}

TEST(Png, RgbaAndIndexedPicturesReadBackAsWritten) {
    const Image rgba = Gradient(37, 5);
    Image indexed;
    indexed.width = 3;
    indexed.height = 2;
    indexed.palette = {{255, 0, 0, 255}, {0, 0, 255, 128}, {0, 0, 0, 0}};
    indexed.pixels = {0, 1, 2, 2, 1, 0};
    for (const png::EncodeOptions& options :
         {png::EncodeOptions{}, {9, true, {}}, {0, false, {}}, {3, false, "Korvane preview"}}) {
        const Image back = png::Decode(png::Encode(rgba, options), "rgba.png");
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 5);
        EXPECT_FALSE(back.Indexed());
        EXPECT_EQ(back.pixels, rgba.pixels);

        const Bytes bytes = png::Encode(indexed, options);
        // 8 signature bytes plus IHDR's length and type put its data at 16. Width, height and
        // depth follow, so the colour type is byte 25, and 3 means a palette.
        EXPECT_EQ(bytes[25], 3) << "colour type"; // IHDR data starts at byte 16
        EXPECT_EQ(png::Decode(bytes, "indexed.png").pixels, png::ToRgba(indexed).pixels);
    }
}

// A palette picture of every depth, interlaced or not, with a tRNS shorter than its
// palette, decodes as libspng's own RGBA decoding gives it.
TEST(Png, PalettePicturesDecodeAsLibspngDrawsThem) {
    for (const int depth : {1, 2, 4, 8})
        for (const bool interlaced : {false, true}) {
            PngFile file;
            file.width = 11;
            file.height = 9;
            file.depth = depth;
            file.colourType = kPalette;
            file.interlaced = interlaced;
            // The palette fills every index the depth allows, but tRNS covers only the first two,
            // so the rest must come out opaque.
            const int colours = 1 << depth;
            for (int i = 0; i < colours; ++i)
                file.palette.push_back(static_cast<std::uint32_t>(i * 0x010203 + 0x402000));
            file.paletteAlpha = {0, 128};
            for (int n = 0; n < file.width * file.height; ++n)
                file.samples.push_back(static_cast<std::uint16_t>(n * 7 % colours));
            const Bytes bytes = file.Encode();

            std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0),
                                                                    &spng_ctx_free);
            spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
            // 11 × 9 × 4 = 396 bytes of RGBA for libspng to fill with palette alpha applied.
            Bytes expected(static_cast<std::size_t>(file.width) * file.height * 4);
            ASSERT_EQ(spng_decode_image(ctx.get(), expected.data(), expected.size(), SPNG_FMT_RGBA8,
                                        SPNG_DECODE_TRNS),
                      0);
            const Image decoded = png::Decode(bytes, "t.png");
            EXPECT_EQ(decoded.width, file.width);
            EXPECT_FALSE(decoded.Indexed());
            EXPECT_EQ(decoded.pixels, expected) << depth << "-bit, interlaced " << interlaced;
        }
}

// As the picture reader refuses them, where libspng would draw black.
TEST(Png, AnIndexPastThePaletteIsRefusedWithThePixel) {
    const auto file = [](int depth, bool interlaced, std::vector<std::uint16_t> samples) {
        PngFile f;
        f.width = 4;
        f.height = 2;
        f.depth = depth;
        f.colourType = kPalette;
        f.interlaced = interlaced;
        f.palette = {0xFFFFFF, 0x000000};
        f.samples = std::move(samples);
        return f.Encode();
    };
    // Positions run in row order across a width of 4. The 7 is sample 6, which is (2, 1). The 3 is
    // sample 3, which is (3, 0). The 15 is sample 5, which is (1, 1), even though the picture is
    // interlaced.
    const std::pair<Bytes, std::string> cases[] = {
        {file(8, false, {0, 1, 1, 0, 1, 0, 7, 1}),
         "t.png: pixel (2, 1) uses colour 7 of a 2-colour palette"},
        {file(2, false, {0, 1, 0, 3, 1, 1, 1, 1}),
         "t.png: pixel (3, 0) uses colour 3 of a 2-colour palette"},
        {file(4, true, {0, 1, 0, 1, 1, 15, 1, 2}),
         "t.png: pixel (1, 1) uses colour 15 of a 2-colour palette"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(ErrorOf([&] { png::Decode(bytes, "t.png"); }), message);
}

TEST(Png, IndexedFormKeepsEveryColourUpTo256) {
    // 16 × 16 gives exactly 256 distinct colours, the most a palette holds. 17 × 16 gives 272, so
    // no indexed form exists.
    Image few = Gradient(16, 16); // 256 pixels, all distinct
    const auto indexed = png::ToIndexed(few);
    ASSERT_TRUE(indexed.has_value());
    EXPECT_EQ(indexed->palette.size(), 256u);
    EXPECT_EQ(png::ToRgba(*indexed).pixels, few.pixels);
    EXPECT_FALSE(png::ToIndexed(Gradient(17, 16)).has_value());
}

TEST(Png, EncodeRefusesPicturesItCannotWrite) {
    Image bad = png::MakeRgba(2, 2);
    // A 2 × 2 RGBA picture needs 16 bytes; dropping one leaves 15. Below, a one-entry palette
    // makes index 1 invalid.
    bad.pixels.pop_back();
    Image outside;
    outside.width = outside.height = 1;
    outside.palette = {{}};
    outside.pixels = {1};
    const std::pair<Image, std::string> cases[] = {
        {png::MakeRgba(0, 3), "A PNG picture cannot be 0 × 3 pixels"},
        {png::MakeRgba(16385, 1), "A picture of 16385 × 1 pixels is larger than 16384 × 16384"},
        {bad, "The picture holds 15 pixel bytes, not 16"},
        {outside, "Pixel index 1 is outside the palette of 1"},
    };
    for (const auto& [image, message] : cases)
        EXPECT_EQ(ErrorOf([&] { png::Encode(image); }), message);
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A valid PNG whose header claims another size, its CRC mended.
Bytes WithHeaderSize(std::uint32_t width, std::uint32_t height) {
    Bytes bytes = png::Encode(png::MakeRgba(1, 1));
    PutU32(bytes, 16, width);
    PutU32(bytes, 20, height);
    PutU32(bytes, 29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

TEST(Png, DecodeRefusesDamagedAndOversizedFiles) {
    const Bytes good = png::Encode(Gradient(8, 8));
    const std::size_t idat = std::string(good.begin(), good.end()).find("IDAT");
    // Reads the low two bytes of the length, enough for an 8 × 8 picture's data.
    const std::size_t idatLength = std::size_t{good[idat - 2]} << 8 | good[idat - 1];
    Bytes badCrc = good;
    // idat + 4 + length is the first byte of IDAT's CRC. idat + 6 is the first data byte after the
    // two-byte zlib header, and byte 29 is the first byte of IHDR's CRC.
    badCrc[idat + 4 + idatLength] ^= 1; // the data intact, its CRC wrong
    Bytes badData = good;
    badData[idat + 6] ^= 1;
    Bytes badHeaderCrc = good;
    badHeaderCrc[29] ^= 1;
    const Bytes truncated(good.begin(), good.end() - 20);
    const Bytes noEnd(good.begin(), good.end() - 12);
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "t.png: not a PNG file (it does not start with the PNG signature)"},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0},
         "t.png: not a PNG file (it does not start with the PNG signature)"},
        {badCrc, "t.png: a chunk's checksum is wrong: the file is damaged"},
        {badHeaderCrc, "t.png: a chunk's checksum is wrong: the file is damaged"},
        {badData, "t.png: the compressed pixel data is damaged"},
        {truncated, "t.png: the file is cut short: it ends before its IEND chunk"},
        {noEnd, "t.png: the file is cut short: it ends before its IEND chunk"},
        {WithHeaderSize(16385, 1),
         "t.png: the picture is 16385 × 1 pixels, larger than 16384 × 16384"},
        {WithHeaderSize(1, 100000),
         "t.png: the picture is 1 × 100000 pixels, larger than 16384 × 16384"},
        {WithHeaderSize(16384, 16384),
         "t.png: the picture is 16384 × 16384 pixels; decoded it would take "
         "1073741824 bytes, more than the 268435456 allowed"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(ErrorOf([&] { png::Decode(bytes, "t.png"); }), message);
}

// A chunk of type and data, its length and CRC around them.
Bytes Chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and data, starting after the 4-byte length: data.size() + 4 bytes.
    Bytes chunk(4);
    PutU32(chunk, 0, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    chunk.resize(chunk.size() + 4);
    PutU32(
        chunk, chunk.size() - 4,
        static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

// Offset 33 is just after the signature and IHDR, the first place another chunk may go.
Bytes Inserted(Bytes bytes, std::size_t at, const Bytes& chunk) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return bytes;
}

TEST(Png, TheSoftwareTextIsWrittenBeforeTheImageDataAndReadBack) {
    using namespace std::string_literals;
    TempDir dir;
    Image indexed;
    indexed.width = 2;
    indexed.height = 1;
    indexed.palette = {{255, 0, 0, 255}, {0, 0, 255, 128}};
    indexed.pixels = {0, 1};
    const png::EncodeOptions marked{9, true, "Korvane preview"};
    for (const Image& image : {Gradient(5, 4), indexed}) {
        const Bytes bytes = png::Encode(image, marked);
        // Right before the image data, after the palette and its alpha, as libspng puts it.
        const Bytes text = Chunk("tEXt", "Software\0Korvane preview"s);
        // Points at IDAT's length field, so the Software chunk must be the bytes just before it.
        const auto idat =
            bytes.begin() +
            static_cast<std::ptrdiff_t>(std::string(bytes.begin(), bytes.end()).find("IDAT") - 4);
        EXPECT_EQ(Bytes(idat - static_cast<std::ptrdiff_t>(text.size()), idat), text);
        EXPECT_EQ(png::ReadSoftware(dir.Write("a.png", bytes)), "Korvane preview");
        EXPECT_EQ(png::Decode(bytes, "a.png").pixels, png::ToRgba(image).pixels);
        // Row by row, the same bytes.
        Bytes rows;
        png::RowEncoder encoder(
            image.width, image.height, image.palette,
            [&](const std::uint8_t* data, std::size_t size) {
                rows.insert(rows.end(), data, data + size);
            },
            marked);
        // Feeding the rows one at a time must reproduce Encode's whole file byte for byte.
        const std::size_t stride = static_cast<std::size_t>(image.width) * image.PixelBytes();
        for (int y = 0; y < image.height; ++y)
            encoder.Write(std::span(image.pixels).subspan(y * stride, stride));
        EXPECT_EQ(rows, bytes);
    }

    const Bytes plain = png::Encode(Gradient(5, 4));
    const std::size_t idat = std::string(plain.begin(), plain.end()).find("IDAT") - 4;
    Bytes badCrc = Inserted(plain, 33, Chunk("tEXt", "Software\0Korvane preview"s));
    // Offset 33 + 20 is data byte 12, inside the text after "Software" and its 0. The CRC is left
    // unmended, and the reader must then give no text rather than throw.
    badCrc[33 + 20] ^= 1;
    const std::pair<Bytes, std::optional<std::string>> cases[] = {
        {plain, std::nullopt},
        {Inserted(plain, 33, Chunk("tEXt", "Software\0Korvane preview"s)), "Korvane preview"},
        // After other chunks, and the first of two.
        {Inserted(Inserted(plain, 33, Chunk("tEXt", "Software\0one"s)), 33,
                  Chunk("gAMA", "\0\0\xb1\x8f"s)),
         "one"},
        {Inserted(plain, 33, Chunk("tEXt", "Comment\0Korvane preview"s)), std::nullopt},
        {Inserted(plain, 33, Chunk("tEXt", "Softwarez\0Korvane preview"s)), std::nullopt},
        {badCrc, std::nullopt},
        // Past the image data, it is not read.
        {Inserted(plain, plain.size() - 12, Chunk("tEXt", "Software\0Korvane preview"s)),
         std::nullopt},
        {Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(idat)), std::nullopt},
        {Bytes{'B', 'M', 0, 0}, std::nullopt},
    };
    // Missing keys, a wrong key, text past IDAT, files cut before IDAT, non-PNG bytes, a missing
    // file and a directory all give nullopt, not an error.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(png::ReadSoftware(dir.Write("t.png", cases[i].first)), cases[i].second)
            << "case " << i;
    EXPECT_EQ(png::ReadSoftware(dir.Path("none.png")), std::nullopt);
    EXPECT_EQ(png::ReadSoftware(dir.Path("")), std::nullopt);
    // A Software text of 257 bytes is refused when encoding.
    EXPECT_EQ(ErrorOf([&] {
                  png::Encode(Gradient(1, 1), {3, false, std::string(257, 'x')});
              }),
              "Cannot encode PNG: a Software text of 257 bytes");
}

TEST(Png, ReadFileNamesTheFileAndTheReason) {
    TempDir dir;
    const Bytes bytes = png::Encode(Gradient(3, 3));
    WriteFile(dir.path() / "ok.png", bytes);
    EXPECT_EQ(png::ReadFile(dir.Path("ok.png")).pixels, Gradient(3, 3).pixels);
    // The message carries the system's reason text, here for a missing file and for a directory.
    EXPECT_EQ(ErrorOf([&] { png::ReadFile(dir.Path("none.png")); }),
              "Cannot open " + dir.Path("none.png") + ": No such file or directory");
    EXPECT_EQ(ErrorOf([&] { png::ReadFile(dir.Path("")); }),
              "Cannot open " + dir.Path("") + ": Is a directory");
}

} // namespace
} // namespace korvane::test
