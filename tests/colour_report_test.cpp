/*
 * Tests how colours outside the class table are reported. ColourClass, NearestClass and ClassName
 * agree entry for entry. UnmatchedColoursFinding writes one sentence giving the count of stray
 * pixels and colours. PictureFindingsOf returns the same text as structured findings, and
 * PictureFindings returns only their messages. OpenBitmap passes these findings to a separate
 * warning sink after its log lines. Drawn lets each test picture be written as rows of characters.
 */
#include "bmp_writer.hpp"
#include "colour_report.hpp"
#include "grid_util.hpp"
#include "open_bitmap.hpp"
#include "png_writer.hpp"
#include "temp_dir.hpp"

#include <map>

namespace korvane::test {
namespace {

// A picture drawn one character per pixel, each character's colour (0xRRGGBB) from legend.
class Drawn {
  public:
    // Width is taken from the first row, so every row must be as long as that one. legend.at
    // throws std::out_of_range for a character that has no colour.
    Drawn(const std::vector<std::string>& rows, const std::map<char, std::uint32_t>& legend) {
        height_ = static_cast<int>(rows.size());
        width_ = height_ ? static_cast<int>(rows[0].size()) : 0;
        for (const std::string& row : rows)
            for (char c : row) {
                const std::uint32_t rgb = legend.at(c);
                // The bytes are pushed in blue, green, red order: the low byte of 0xRRGGBB is
                // blue, so rgb, rgb >> 8 and rgb >> 16 give B, G and R.
                bgr_.insert(bgr_.end(),
                            {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                             static_cast<std::uint8_t>(rgb >> 16)});
            }
    }
    PictureView View() const {
        // Rows are packed without padding, so the stride is exactly width × 3 bytes.
        return {bgr_.data(), static_cast<std::size_t>(width_) * 3, width_, height_};
    }

  private:
    std::vector<std::uint8_t> bgr_;
    int width_, height_;
};

TEST(ColourTable, NamesAndNearestAgreeWithTheClassTable) {
    const struct {
        std::uint8_t code, r, g, b;
        const char* name;
    } table[] = {
        {0, 255, 255, 255, "white"}, {1, 0, 0, 0, "black"},       {2, 192, 192, 192, "silver"},
        {3, 0, 255, 0, "lime"},      {4, 0, 0, 255, "blue"},      {5, 64, 64, 64, "dark grey"},
        {6, 255, 0, 0, "red"},       {7, 255, 0, 255, "magenta"}, {8, 0, 128, 0, "green"},
        {9, 255, 128, 64, "orange"}, {10, 0, 255, 255, "aqua"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ColourClass(row.r, row.g, row.b), row.code) << row.name;
        EXPECT_EQ(NearestClass(row.r, row.g, row.b), row.code) << row.name;
        EXPECT_STREQ(ClassName(row.code), row.name);
    }
    // 128,128,128 is 64 away in each channel from both silver 192 and dark grey 64, and 0,64,0 is
    // 64 away in green from both black and green, so each tie goes to the lower class code.
    EXPECT_EQ(NearestClass(250, 120, 70), 9);  // orange
    EXPECT_EQ(NearestClass(128, 128, 128), 2); // silver and dark grey tie: the lower code
    EXPECT_EQ(NearestClass(0, 64, 0), 1);      // black and green tie
}

// a sits at (1,0), (2,0) and (3,1); b at (3,0) and (2,1); c at (0,1) and (2,2). That makes 7 stray
// pixels. The red pixel R is a table colour and is not counted. Colours are ordered by count, and
// the tie between b and c goes to b, which comes first in reading order. Positions are written (x,
// y).
TEST(ColourReport, CountsPositionsNearestAndOrder) {
    // a: 3 pixels; b and c: 2 each, b seen first in scan order.
    const Drawn picture(
        {"Waab", //
         "cWba", //
         "WWcR"},
        {{'W', 0xFFFFFF}, {'R', 0xFF0000}, {'a', 0xFAFAFA}, {'b', 0x004000}, {'c', 0x808080}});
    EXPECT_EQ(UnmatchedColoursFinding(picture.View()),
              "7 pixels in 3 colours match no class and count as white: "
              "250,250,250 (3 pixels, first at (1, 0), nearest white); "
              "0,64,0 (2 pixels, first at (3, 0), nearest black); "
              "128,128,128 (2 pixels, first at (0, 1), nearest silver)");
}

// The second argument is the count of pixels that are not fully opaque. That finding has a count
// but no first position.
TEST(ColourReport, FindingsCountTheirPixelsAndNameTheFirstInReadingOrder) {
    // The most frequent stray colour (7) is not the first one met (1).
    const Drawn picture({"W1777", "777KW"},
                        {{'1', 0x010101}, {'7', 0xF00000}, {'K', 0x000000}, {'W', 0xFFFFFF}});
    // Colour 7 has 6 pixels and colour 1 has one, giving 7 in total. first is (1,0), where colour
    // 1 stands, because the first position follows reading order and not frequency.
    const std::vector<PictureFinding> findings = PictureFindingsOf(picture.View(), 2);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].kind, PictureFinding::Kind::UnknownColours);
    EXPECT_EQ(findings[0].count, 7);
    EXPECT_EQ(findings[0].first, (std::pair{1, 0}));
    EXPECT_EQ(findings[0].message, UnmatchedColoursFinding(picture.View()));
    EXPECT_EQ(findings[1].kind, PictureFinding::Kind::NotOpaque);
    EXPECT_EQ(findings[1].count, 2);
    EXPECT_FALSE(findings[1].first.has_value());
    EXPECT_EQ(PictureFindings(picture.View(), 2),
              (std::vector<std::string>{findings[0].message, findings[1].message}));
}

// Seven stray colours with 1 to 7 pixels make 28 pixels. Only the five largest are listed, and the
// remaining two are counted in the "and 2 more colours" tail.
TEST(ColourReport, FiveColoursAtMostThenHowManyMore) {
    const Drawn picture({"1223334444", //
                         "5555566666", //
                         "67777777KW"},
                        {{'1', 0x010101},
                         {'2', 0x020202},
                         {'3', 0x030303},
                         {'4', 0x040404},
                         {'5', 0x050505},
                         {'6', 0x060606},
                         {'7', 0xF00000},
                         {'K', 0x000000},
                         {'W', 0xFFFFFF}});
    EXPECT_EQ(UnmatchedColoursFinding(picture.View()),
              "28 pixels in 7 colours match no class and count as white: "
              "240,0,0 (7 pixels, first at (1, 2), nearest red); "
              "6,6,6 (6 pixels, first at (5, 1), nearest black); "
              "5,5,5 (5 pixels, first at (0, 1), nearest black); "
              "4,4,4 (4 pixels, first at (6, 0), nearest black); "
              "3,3,3 (3 pixels, first at (3, 0), nearest black); and 2 more colours");
}

TEST(ColourReport, TableColoursAloneGiveNoFinding) {
    const Drawn picture({"0123456789A"}, {{'0', 0xFFFFFF},
                                          {'1', 0x000000},
                                          {'2', 0xC0C0C0},
                                          {'3', 0x00FF00},
                                          {'4', 0x0000FF},
                                          {'5', 0x404040},
                                          {'6', 0xFF0000},
                                          {'7', 0xFF00FF},
                                          {'8', 0x008000},
                                          {'9', 0xFF8040},
                                          {'A', 0x00FFFF}});
    EXPECT_EQ(UnmatchedColoursFinding(picture.View()), "");
    EXPECT_TRUE(PictureFindings(picture.View(), 0).empty());
    // An empty view gives no finding.
    EXPECT_TRUE(PictureFindings(PictureView{}, 0).empty());
    // With every colour in the table, the third argument does not add a colour finding either way.
    // Only the opacity finding appears.
    for (const bool anyUnmatched : {true, false})
        EXPECT_EQ(PictureFindings(picture.View(), 4, anyUnmatched),
                  (std::vector<std::string>{
                      "4 pixels are not fully opaque; their stored colours were used"}));
}

// Each test gets a fresh folder, and both sinks collect their lines so that the test can compare
// them afterwards.
class OpenFindings : public MapTest {
  protected:
    TempDir dir_;
    Bitmap picture_;
    std::vector<std::string> log_, warnings_;
    // The vectors are declared first, so they exist before these lambdas that capture this are
    // made.
    LogSink log = [this](const std::string& line) { log_.push_back(line); };
    LogSink warn = [this](const std::string& line) { warnings_.push_back(line); };
};

TEST_F(OpenFindings, ToldOnceEachAfterTheLogLines) {
    PngFile png;
    png.width = 3;
    png.colourType = kRgba;
    // Red is opaque. 1,2,3 has alpha 0 and still counts as a stray colour, because the stored
    // colour is used. White at alpha 200 is the second pixel that is not opaque.
    png.samples = {255, 0, 0, 255, /**/ 1, 2, 3, 0, /**/ 255, 255, 255, 200};
    const std::string path = dir_.Write("t.png", png.Encode());
    OpenBitmap(path, picture_, log, warn);
    EXPECT_EQ(log_, (std::vector<std::string>{"File opened : " + path, "Size : Y=1 X=3"}));
    EXPECT_EQ(warnings_,
              (std::vector<std::string>{
                  "1 pixel in 1 colour matches no class and counts as white: 1,2,3 (1 pixel, "
                  "first at (1, 0), nearest black)",
                  "2 pixels are not fully opaque; their stored colours were used"}));
    // Opening the picture also sets the map's width.
    EXPECT_EQ(MapWidth, 3);

    warnings_.clear();
    BmpFile clean = Uncompressed(40, 24, {0xFF0000, 0xFFFFFF}, 2, 1, false);
    OpenBitmap(dir_.Write("clean.bmp", clean.Encode()), picture_, log, warn);
    EXPECT_TRUE(warnings_.empty());
    // With no warning sink, only log lines are added: two for each of the three opens, so 6 in
    // all.
    OpenBitmap(path, picture_, log); // no one to tell
    EXPECT_EQ(log_.size(), 6u);
}

} // namespace
} // namespace korvane::test
