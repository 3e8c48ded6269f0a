// The palette files of examples/palettes/, read back as each paint program reads them.
#include "temp_dir.hpp"

#include "png.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

// Each channel is an int from 0 to 255. The name stays empty for formats that store only colours,
// and the defaulted == compares all four fields. The << operator lets gtest print a swatch that
// does not match.
struct Swatch {
    int r, g, b;
    std::string name;
    friend bool operator==(const Swatch&, const Swatch&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Swatch& s) {
        return os << s.r << ',' << s.g << ',' << s.b << ' ' << s.name;
    }
};

// The README's table, in class order.
const std::vector<Swatch> kExpected = {
    {255, 255, 255, "white"}, {0, 0, 0, "black"},       {192, 192, 192, "silver"},
    {0, 255, 0, "lime"},      {0, 0, 255, "blue"},      {64, 64, 64, "dark grey"},
    {255, 0, 0, "red"},       {255, 0, 255, "magenta"}, {0, 128, 0, "green"},
    {255, 128, 64, "orange"}, {0, 255, 255, "aqua"},
};

// Gives the expected colours with their names removed, for formats that carry no names (JASC,
// paint.net, hex and version 1 of the swatch file).
std::vector<Swatch> Unnamed() {
    std::vector<Swatch> s = kExpected;
    for (Swatch& c : s) c.name.clear();
    return s;
}

std::string Palette(const std::string& name) {
    const std::vector<std::uint8_t> bytes =
        ReadFile(std::string(KORVANE_SOURCE_DIR "/examples/palettes/") + name);
    return {bytes.begin(), bytes.end()};
}

// Splits the text at each end marker and drops the markers. Text after the last marker is not
// returned and fails the check. For example, "a\nb" gives {"a"} with at=2 but size 3. Passing
// "\r\n" also checks for CRLF endings, since a file with bare "\n" would give no lines.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    EXPECT_EQ(at, text.size()) << "the last line has no line end";
    return lines;
}

// Reads the two hex digits at position at, so "ff" gives 255 and "80" gives 128.
int Hex(const std::string& s, std::size_t at) { return std::stoi(s.substr(at, 2), nullptr, 16); }

TEST(Palettes, Gimp) {
    const std::vector<std::string> lines = Lines(Palette("korvane.gpl"), "\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GIMP Palette");
    std::vector<Swatch> read;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Comment lines and the Name: and Columns: header lines are not colours, so they are
        // skipped.
        if (line.starts_with("#") || line.starts_with("Name:") || line.starts_with("Columns:"))
            continue;
        std::istringstream in(line);
        Swatch s;
        in >> s.r >> s.g >> s.b;
        ASSERT_TRUE(in) << line;
        // After the three numbers, the rest of the line with leading blanks removed is the name,
        // and inner spaces are kept, as in "dark grey".
        std::getline(in >> std::ws, s.name);
        read.push_back(s);
    }
    EXPECT_EQ(read, kExpected);
}

TEST(Palettes, JascPal) {
    const std::vector<std::string> lines = Lines(Palette("korvane.pal"), "\r\n");
    // Three header lines, then one line for each of the 11 colours.
    ASSERT_EQ(lines.size(), 3u + kExpected.size());
    EXPECT_EQ(lines[0], "JASC-PAL");
    EXPECT_EQ(lines[1], "0100");
    EXPECT_EQ(lines[2], "11");
    std::vector<Swatch> read;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        Swatch s;
        in >> s.r >> s.g >> s.b;
        // Each line must hold exactly three numbers and nothing after them.
        EXPECT_TRUE(in && (in >> std::ws).eof()) << lines[i];
        read.push_back(s);
    }
    EXPECT_EQ(read, Unnamed());
}

TEST(Palettes, PaintNetAndHex) {
    const struct {
        const char* file;
        const char* end;
        std::size_t digits; // AARRGGBB or RRGGBB
    } formats[] = {{"korvane.txt", "\r\n", 8}, {"korvane.hex", "\n", 6}};
    for (const auto& format : formats) {
        std::vector<Swatch> read;
        for (const std::string& line : Lines(Palette(format.file), format.end)) {
            if (line.starts_with(";")) continue;
            ASSERT_EQ(line.size(), format.digits) << format.file << ": " << line;
            ASSERT_EQ(line.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << line;
            // rgb skips the alpha byte in AARRGGBB: "ffff8040" gives alpha 255, then 255, 128, 64.
            const std::size_t rgb = format.digits - 6;
            if (rgb > 0) {
                EXPECT_EQ(Hex(line, 0), 255) << "alpha of " << line;
            }
            read.push_back({Hex(line, rgb), Hex(line, rgb + 2), Hex(line, rgb + 4), ""});
        }
        EXPECT_EQ(read, Unnamed()) << format.file;
    }
}

// Big-endian reads from a binary file, failing the test past its end.
struct Reader {
    std::string bytes;
    std::size_t at = 0;
    // Reads n bytes high byte first, so 01 02 with n=2 gives 258. Past the end it fails the test
    // and returns 0.
    std::uint32_t U(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= bytes.size()) {
                ADD_FAILURE() << "read past the end";
                return 0;
            }
            v = v << 8 | static_cast<std::uint8_t>(bytes[at++]);
        }
        return v;
    }
    // units UTF-16 units, the last of which is the closing 0.
    std::string Utf16(std::uint32_t units) {
        std::string s;
        // The count includes the closing 0, so "red" is stored as 4 units. Each unit keeps only
        // its low byte.
        for (std::uint32_t i = 0; i + 1 < units; ++i) s += static_cast<char>(U(2));
        EXPECT_EQ(U(2), 0u) << "the name's closing 0";
        return s;
    }
    bool AtEnd() const { return at == bytes.size(); }
};

TEST(Palettes, PhotoshopSwatchesHoldVersion1ThenVersion2WithNames) {
    Reader in{Palette("korvane.aco")};
    // A version 1 block comes first, and the same colours follow with names in a version 2 block.
    for (const std::uint32_t version : {1u, 2u}) {
        EXPECT_EQ(in.U(2), version);
        const std::uint32_t count = in.U(2);
        std::vector<Swatch> read;
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(in.U(2), 0u) << "RGB colour space";
            Swatch s;
            for (int* channel : {&s.r, &s.g, &s.b}) {
                const std::uint32_t wide = in.U(2);
                // Channels are stored as 16-bit values, so 128 is stored as 32896, which 257
                // divides exactly.
                EXPECT_EQ(wide % 257, 0u) << "an 8-bit value × 257";
                *channel = static_cast<int>(wide / 257);
            }
            // The fourth channel word is unused for RGB and must be 0.
            EXPECT_EQ(in.U(2), 0u);
            if (version == 2) s.name = in.Utf16(in.U(4));
            read.push_back(s);
        }
        EXPECT_EQ(read, version == 1 ? Unnamed() : kExpected) << "version " << version;
    }
    EXPECT_TRUE(in.AtEnd());
}

TEST(Palettes, SwatchExchangeChannelsRoundBackToTheValues) {
    Reader in{Palette("korvane.ase")};
    EXPECT_EQ(in.U(4), 0x41534546u); // "ASEF"
    EXPECT_EQ(in.U(2), 1u);
    EXPECT_EQ(in.U(2), 0u);
    const std::uint32_t blocks = in.U(4);
    std::vector<Swatch> read;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        EXPECT_EQ(in.U(2), 1u) << "a colour entry";
        const std::uint32_t length = in.U(4);
        // start is taken after the length word, so length covers the name, the colour model, the
        // channels and the type.
        const std::size_t start = in.at;
        Swatch s;
        s.name = in.Utf16(in.U(2));
        EXPECT_EQ(in.U(4), 0x52474220u); // "RGB "
        for (int* channel : {&s.r, &s.g, &s.b})
            *channel = static_cast<int>(std::lround(std::bit_cast<float>(in.U(4)) * 255));
        EXPECT_EQ(in.U(2), 2u) << "a normal colour";
        EXPECT_EQ(in.at - start, length) << s.name;
        read.push_back(s);
    }
    EXPECT_EQ(read, kExpected);
    EXPECT_TRUE(in.AtEnd());
}

TEST(Palettes, SwatchPictureIsOneExactSquarePerColour) {
    const png::Image sheet =
        png::ReadFile(KORVANE_SOURCE_DIR "/examples/palettes/korvane-swatches.png");
    // The height gives the square's side, and column x belongs to swatch x / side.
    const int side = sheet.height;
    ASSERT_EQ(sheet.width, side * static_cast<int>(kExpected.size()));
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const Swatch& c = kExpected[static_cast<std::size_t>(x / side)];
            ASSERT_EQ(sheet.At(x, y),
                      (png::Rgba{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                 static_cast<std::uint8_t>(c.b), 255}))
                << "(" << x << ", " << y << ")";
        }
}

} // namespace
} // namespace korvane::test
