// The window's view without a window: the zoom, the places of the windows, what the
// preview shows and says, and when a changed picture is read again.
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "cell_words.hpp"
#include "generate.hpp"
#include "grid_util.hpp"
#include "map_snapshot.hpp"
#include "map_view_image.hpp"
#include "preview_content.hpp"
#include "reload_watch.hpp"
#include "render_map.hpp"
#include "temp_dir.hpp"
#include "tileset.hpp"
#include "view_zoom.hpp"
#include "window_placement.hpp"
#include "zoom.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::app {

std::ostream& operator<<(std::ostream& out, Point p) {
    return out << "(" << p.x << ", " << p.y << ")";
}
std::ostream& operator<<(std::ostream& out, Size s) { return out << s.width << " × " << s.height; }

namespace {

// --- The zoom ---

std::vector<std::string> Steps(Zoom z, bool in, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back((z = in ? z.In() : z.Out()).Text());
    return texts;
}

TEST(Zoom, StepsWholeInHalvesOutAndFits) {
    EXPECT_EQ(Zoom().Text(), "1 ×");
    EXPECT_EQ(Steps(Zoom(), true, 3), (std::vector<std::string>{"2 ×", "3 ×", "4 ×"}));
    EXPECT_EQ(Steps(Zoom(), false, 3), (std::vector<std::string>{"1/2 ×", "1/4 ×", "1/8 ×"}));
    // Back in from the halves through 1, and no further than either end.
    EXPECT_EQ(Steps(Zoom().Out().Out(), true, 3),
              (std::vector<std::string>{"1/2 ×", "1 ×", "2 ×"}));
    EXPECT_EQ(Steps(Zoom(), true, 40).back(), "32 ×");
    EXPECT_EQ(Steps(Zoom(), false, 9).back(), "1/32 ×");

    const struct {
        Size picture, room;
        const char* zoom;
    } fits[] = {
        {{64, 48}, {300, 200}, "4 ×"},  {{4080, 3072}, {600, 500}, "1/8 ×"},
        {{64, 48}, {64, 48}, "1 ×"},    {{64, 48}, {63, 48}, "1/2 ×"},
        {{1, 1}, {5000, 5000}, "32 ×"}, {{4080, 4080}, {1, 1}, "1/32 ×"},
        {{0, 0}, {300, 200}, "1 ×"},
    };
    for (const auto& f : fits)
        EXPECT_EQ(Zoom::Fit(f.picture, f.room).Text(), f.zoom) << f.picture << " in " << f.room;
}

TEST(Zoom, ScalesAndFindsTheCellUnderAPoint) {
    const Zoom twice = Zoom().In(), quarter = Zoom().Out().Out();
    EXPECT_EQ(twice.Scaled(5), 10);
    EXPECT_EQ(twice.Unscaled(5), 2);
    EXPECT_EQ(quarter.Scaled(9), 2);
    EXPECT_EQ(quarter.Unscaled(3), 12);

    const struct {
        Zoom zoom;
        Size image, cells;
        Point point;
        std::optional<Point> cell;
    } cases[] = {
        {twice, {3, 2}, {3, 2}, {5, 3}, Point{2, 1}},
        {twice, {48, 32}, {3, 2}, {2 * 16 + 1, 0}, Point{1, 0}}, // a Map's cells are tiles
        {Zoom(), {48, 32}, {3, 2}, {47, 31}, Point{2, 1}},
        {quarter, {48, 32}, {3, 2}, {4, 4}, Point{1, 1}},
        {twice, {3, 2}, {3, 2}, {6, 0}, std::nullopt},  // right of the image
        {twice, {3, 2}, {3, 2}, {0, 4}, std::nullopt},  // below it
        {twice, {3, 2}, {3, 2}, {-1, 0}, std::nullopt}, // left of it
        {twice, {3, 2}, {0, 0}, {1, 1}, std::nullopt},  // no cells: a map not drawn
        {twice, {0, 0}, {0, 0}, {0, 0}, std::nullopt},  // no image
    };
    for (const auto& c : cases) {
        const std::optional<Point> cell = CellAt(c.zoom, c.image, c.cells, c.point);
        EXPECT_EQ(cell.has_value(), c.cell.has_value()) << c.point;
        if (cell && c.cell) {
            EXPECT_EQ(*cell, *c.cell) << c.point;
        }
    }
}

// The Picture view, a pixel per cell, shows a cell as large as the Map view shows its
// tile: the Map's scale times the tile's width, rounded, as wide as the tile when it is
// not square.
TEST(Zoom, PictureCellsAreAsLargeAsTheMapsTiles) {
    const struct {
        Size tile;
        Zoom map;
        const char* picture;
    } cases[] = {
        {{16, 16}, Zoom(), "16 ×"},
        {{16, 16}, Zoom().In(), "32 ×"},
        {{16, 16}, Zoom::Over(1), "8 ×"},
        {{16, 16}, Zoom::Over(4), "1 ×"},
        {{16, 16}, Zoom::Over(5), "1/2 ×"},
        {{16, 16}, Zoom::Times(32), "512 ×"},
        {{8, 8}, Zoom(), "8 ×"},
        {{8, 8}, Zoom::Over(1), "4 ×"},
        {{8, 8}, Zoom::Over(3), "1 ×"},
        {{8, 8}, Zoom::Over(5), "1/4 ×"},
        {{16, 8}, Zoom(), "16 ×"},
        {{16, 8}, Zoom::Over(2), "4 ×"},
        {{12, 12}, Zoom::Over(3), "2 ×"},   // 1.5 pixels, rounded
        {{12, 12}, Zoom::Over(5), "1/4 ×"}, // 0.375: the largest half step not above it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawnZoom(View::Picture, c.map, c.tile).Text(), c.picture)
            << c.tile << " at " << c.map.Text();
        EXPECT_EQ(DrawnZoom(View::Map, c.map, c.tile), c.map);
    }

    // At the same zoom, the same point names the same cell in both views.
    const Size cells{5, 3};
    for (const Size tile : {Size{16, 16}, Size{8, 8}})
        for (const Zoom zoom : {Zoom(), Zoom().In(), Zoom::Over(1), Zoom::Over(3)})
            for (const Point at : {Point{0, 0}, Point{7, 3}, Point{17, 9}, Point{39, 23}}) {
                const Size map{cells.width * tile.width, cells.height * tile.height};
                EXPECT_EQ(CellAt(DrawnZoom(View::Picture, zoom, tile), cells, cells, at),
                          CellAt(zoom, map, cells, at))
                    << tile << " at " << zoom.Text() << " " << at;
            }
}

TEST(Zoom, EachViewKeepsItsOwnAndIsFittedAgainWhenTheSizeChangesAtFit) {
    const Size room{444, 330}, tile{16, 16};
    ViewZooms zooms;
    auto fit = [&](View view, Size image) {
        zooms.Fitted(view, FitView(view, image, tile, room), image);
    };
    EXPECT_TRUE(zooms.FitDue(View::Picture, {255, 255}));
    fit(View::Picture, {255, 255});
    EXPECT_EQ(zooms.Of(View::Picture).Text(), "1/16 ×"); // a pixel a cell
    EXPECT_FALSE(zooms.FitDue(View::Picture, {255, 255}));

    // The map of the same cells fits at the same zoom.
    fit(View::Map, {255 * 16, 255 * 16});
    EXPECT_EQ(zooms.Of(View::Map).Text(), "1/16 ×");

    // Another picture at Fit: fitted again, not a speck; so is a reload of another size.
    const struct {
        Size picture;
        const char* zoom;
    } sizes[] = {{{16, 12}, "1 ×"}, {{64, 48}, "1/4 ×"}, {{64, 48}, "1/4 ×"}};
    for (const auto& s : sizes) {
        if (zooms.FitDue(View::Picture, s.picture)) fit(View::Picture, s.picture);
        EXPECT_EQ(zooms.Of(View::Picture).Text(), s.zoom) << s.picture;
        EXPECT_TRUE(zooms.AtFit(View::Picture));
    }
    EXPECT_EQ(zooms.Of(View::Map).Text(), "1/16 ×"); // the other view's is its own

    // Another room: each view at Fit is due again, whatever it shows.
    zooms.RoomChanged();
    EXPECT_TRUE(zooms.FitDue(View::Picture, {64, 48}));
    EXPECT_TRUE(zooms.FitDue(View::Map, {255 * 16, 255 * 16}));
    fit(View::Picture, {64, 48});
    EXPECT_FALSE(zooms.FitDue(View::Picture, {64, 48}));
    EXPECT_TRUE(zooms.FitDue(View::Map, {255 * 16, 255 * 16}));
    fit(View::Map, {255 * 16, 255 * 16});

    // A zoom the user chose is kept, whatever the view shows next, until Fit.
    zooms.Set(View::Map, Zoom().In());
    EXPECT_FALSE(zooms.AtFit(View::Map));
    EXPECT_FALSE(zooms.FitDue(View::Map, {16 * 16, 12 * 16}));
    EXPECT_EQ(zooms.Of(View::Map).Text(), "2 ×");
    EXPECT_EQ(zooms.Of(View::Picture).Text(), "1/4 ×");
    fit(View::Map, {16 * 16, 12 * 16});
    EXPECT_TRUE(zooms.AtFit(View::Map));
    EXPECT_EQ(zooms.Of(View::Map).Text(), "1 ×");

    // Cells of non-square tiles are as wide as the tile: 8 pixels a cell at 1/2 ×.
    EXPECT_EQ(FitView(View::Picture, {50, 40}, {16, 8}, room).Text(), "1/2 ×");
    EXPECT_EQ(FitView(View::Map, {50 * 16, 40 * 8}, {16, 8}, room).Text(), "1/2 ×");
}

// --- The places of the windows ---

// Small rooms, frames of a 1-pixel border and a 5-pixel title: windows go where they fit.
TEST(Placement, MainWindowKeepsItsPlaceOrMovesJustEnough) {
    const Rect room(0, 0, 40, 30);
    const struct {
        const char* name;
        Point at;
        Size size;
        Rect room;
        Placement placed;
    } cases[] = {
        {"fits", {2, 2}, {10, 6}, room, {{2, 2}, {10, 6}}},
        {"just fits", {28, 18}, {10, 6}, room, {{28, 18}, {10, 6}}},
        {"over the bottom", {20, 20}, {10, 6}, room, {{20, 18}, {10, 6}}},
        {"over the corner", {35, 25}, {10, 6}, room, {{28, 18}, {10, 6}}},
        {"above and left", {-3, -4}, {10, 6}, room, {{0, 0}, {10, 6}}},
        {"room below a top panel", {2, 2}, {10, 6}, Rect(0, 8, 40, 22), {{2, 8}, {10, 6}}},
        {"larger than the room", {5, 5}, {50, 40}, room, {{0, 0}, {38, 24}}},
    };
    for (const auto& c : cases) {
        const Placement placed = FitInto(c.at, c.size, Margins{1, 5, 1, 1}, c.room);
        EXPECT_EQ(placed.at, c.placed.at) << c.name;
        EXPECT_EQ(placed.size, c.placed.size) << c.name;
    }
}

// The preview, 10 × 10 inside the same frames (12 × 16 outside), in a 60 × 40 room.
TEST(Placement, PreviewGoesBesideOrCoversTheLogLeast) {
    const Rect room(0, 0, 60, 40);
    const struct {
        const char* name;
        Rect main, room;
        Point at;
        Size size{10, 10};
    } cases[] = {
        // The menu bar: the main window's frame from below its title (5), 3 high; the
        // log below it.
        {"on the right", Rect(0, 0, 20, 15), room, {28, 0}},
        {"slid up along the right", Rect(0, 30, 20, 10), room, {28, 24}},
        {"on the left", Rect(40, 0, 20, 15), room, {20, 0}},
        {"below", Rect(0, 0, 60, 15), room, {0, 23}},
        {"above", Rect(0, 24, 60, 16), room, {0, 0}},
        // No room beside: clear of the log (0, 28 to the bottom), though not by the gap.
        {"over the title, not the log", Rect(0, 20, 60, 20), room, {48, 0}},
        // Clear of the log only over the menu bar: below it, over the least of the log.
        {"over the title, not the menu bar", Rect(0, 10, 60, 30), room, {48, 24}},
        {"a narrower main window, not over its menu bar", Rect(10, 10, 40, 30), room, {48, 24}},
        // The main window fills the room: over the least of the log, not its menu bar.
        {"over the main window", Rect(0, 0, 60, 40), room, {48, 24}},
        // Every place covers the menu bar, all of its height: made lower, to lie below it.
        {"no place clear of the menu bar",
         Rect(0, 0, 60, 20),
         Rect(0, 0, 60, 20),
         {48, 8},
         {10, 6}},
    };
    for (const auto& c : cases) {
        const Rect menu(c.main.x + 1, c.main.y + 5, c.main.width - 2, 3);
        const Rect log(c.main.x + 1, c.main.y + 8, c.main.width - 2, c.main.height - 9);
        const Placement placed = Beside(c.main, menu, log, {10, 10}, Margins{1, 5, 1, 1}, c.room);
        EXPECT_EQ(placed.at, c.at) << c.name;
        EXPECT_EQ(placed.size, c.size) << c.name;
        const Rect frame(placed.at, c.size + Size{2, 6});
        EXPECT_TRUE(c.room.Contains(frame)) << c.name;
        EXPECT_FALSE(frame.Intersects(menu)) << c.name;
    }
}

// The windows at their own sizes (the main window 544 × 375, the preview 460 × 400) in
// frames of a 4-pixel border and a 24-pixel title, on real screens: the preview never
// covers the menu titles ("File", "View", "?"), made smaller where it must be.
TEST(Placement, PreviewLeavesTheMenuTitlesUncoveredOnAnyScreen) {
    const Margins frame{4, 24, 4, 4};
    const struct {
        const char* name;
        Rect room;
        Size preview;
    } cases[] = {
        {"800 × 600", Rect(0, 0, 800, 600), {460, 400}},
        {"800 × 600 below a panel", Rect(0, 27, 800, 573), {460, 400}},
        {"1024 × 768", Rect(0, 0, 1024, 768), {460, 400}},
        {"1920 × 1080", Rect(0, 0, 1920, 1080), {460, 400}},
        {"640 × 480", Rect(0, 0, 640, 480), {460, 400}},
    };
    for (const auto& c : cases) {
        const Placement main = FitInto({216, 191}, {544, 375}, frame, c.room);
        const Rect outer(main.at, main.size + Size{8, 28});
        const Rect titles(main.at.x + 4, main.at.y + 24, 70, 20);
        const Rect log(main.at.x + 4, main.at.y + 44, 544, 355);
        const Placement placed = Beside(outer, titles, log, {460, 400}, frame, c.room);
        const Rect preview(placed.at, placed.size + Size{8, 28});
        EXPECT_TRUE(c.room.Contains(preview)) << c.name;
        EXPECT_FALSE(preview.Intersects(titles)) << c.name;
        EXPECT_EQ(placed.size, c.preview) << c.name;
    }
    // Room beside on a wide screen: on the main window's right, as it always was.
    const Rect wide(216, 191, 552, 403);
    EXPECT_EQ(Beside(wide, Rect(220, 215, 70, 20), Rect(220, 235, 544, 355), {460, 400}, frame,
                     Rect(0, 0, 1920, 1080))
                  .at,
              (Point{216 + 552 + WindowGap, 191}));
}

// --- What the preview shows and says ---

// Pictures are drawn a character per cell: a class's digit for its table colour ('A'
// for class 10), '?' for a colour outside the table.
Bitmap PictureOf(const std::vector<std::string_view>& rows) {
    std::vector<std::uint32_t> colours;
    for (std::string_view row : rows)
        for (char c : row) {
            if (c == '?') {
                colours.push_back(0x123456);
                continue;
            }
            const TableColour& t = ClassColours[test::ClassOfChar(c)];
            colours.push_back(std::uint32_t{t.red} << 16 | std::uint32_t{t.green} << 8 | t.blue);
        }
    test::BmpFile file;
    file.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    file.height = static_cast<int>(rows.size());
    file.pixelData = test::PackRows(file.width, file.height, 24, colours);
    Bitmap picture;
    picture.LoadFromMemory(file.Encode(), "picture.bmp");
    return picture;
}

// Marks drawn as the pictures are: 'X' marked, '.' not.
std::vector<std::string> Grid(const std::vector<bool>& marks, int width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i % width == 0) rows.emplace_back();
        rows.back() += marks[i] ? 'X' : '.';
    }
    return rows;
}

// A window's sources: the picture open under a name, and the last save.
class Preview : public test::MapTest {
  protected:
    PreviewContent content{{
        [this]() -> const Bitmap* { return open ? &picture : nullptr; },
        [this] { return name; },
        [this]() -> const MapSnapshot* { return saved ? &*saved : nullptr; },
        []() -> const render::Tileset& { return render::TemplateTileset(); },
        [this](const std::string& line) { log.push_back(line); },
        [this] { return note; },
        {},
        [this] { return stale; },
    }};
    Bitmap picture;
    bool open = false;
    bool stale = false;
    std::string name;
    std::optional<MapSnapshot> saved;
    std::vector<std::string> log;
    std::string note;

    void Open(const std::vector<std::string_view>& rows, std::string as = "town.bmp") {
        picture = PictureOf(rows);
        name = std::move(as);
        open = true;
        content.PictureChanged();
    }
    // The save as the window makes it: the picture classified, generated, kept.
    void Save(std::uint32_t seed = 7) {
        MapHeight = static_cast<std::uint8_t>(picture.Height());
        MapWidth = static_cast<std::uint8_t>(picture.Width());
        Step1Execute(picture.View());
        Step2Execute(seed);
        saved = TakeSnapshot(seed, name);
        content.MapChanged();
    }
    std::string Words(View view, int x, int y) {
        content.Show(view, false, false);
        return content.StatusWords(view, Point{x, y}, Zoom());
    }
};

TEST_F(Preview, SeedAndIdleWords) {
    EXPECT_EQ(content.SeedWords(), "Not saved yet");
    content.Show(View::Picture, false, false);
    EXPECT_EQ(content.StatusWords(View::Picture, std::nullopt, Zoom()), "No picture is open");
    content.Show(View::Map, false, false);
    EXPECT_EQ(content.StatusWords(View::Map, std::nullopt, Zoom()), "Nothing has been saved yet");
    EXPECT_EQ(Words(View::Map, 0, 0), "(0, 0)");
    EXPECT_EQ(Words(View::Picture, 0, 0), "(0, 0)");

    Open({"000", "000"});
    Save(1234);
    EXPECT_EQ(content.SeedWords(), "Seed 1234");
    for (const View view : {View::Picture, View::Map}) {
        content.Show(view, false, false);
        EXPECT_EQ(content.StatusWords(view, std::nullopt, Zoom().In()), "Zoom 2 ×");
    }
    EXPECT_TRUE(log.empty());
}

// A note (the picture's file did not read again) goes before the idle words of either
// view; a cell under the pointer is named as ever.
TEST_F(Preview, TheNoteComesFirstInTheIdleStatusLine) {
    note = "town.bmp: the file is empty; the picture read before is kept";
    content.Show(View::Map, false, false);
    EXPECT_EQ(content.StatusWords(View::Map, std::nullopt, Zoom()),
              note + " — Nothing has been saved yet");
    Open({"000", "000"});
    Save();
    for (const View view : {View::Picture, View::Map}) {
        content.Show(view, false, false);
        EXPECT_EQ(content.StatusWords(view, std::nullopt, Zoom()), note + " — Zoom 1 ×");
    }
    EXPECT_EQ(Words(View::Picture, 1, 1).rfind("(1, 1) class 0 tile ", 0), 0u);
    note.clear();
    EXPECT_EQ(content.StatusWords(View::Map, std::nullopt, Zoom()), "Zoom 1 ×");
}

// A cell of every pass, and one no pass writes, as the Map view names them.
TEST_F(Preview, StatusLineSaysTheRuleOfEveryCell) {
    Open({"88066630", //
          "88066633", //
          "21066655", //
          "04000000"});
    Save();
    const auto tile = [&](int x, int y) { return int{saved->At(x, y)}; };
    const struct {
        int x, y;
        std::string rule;
    } cells[] = {
        {1, 3, "the base tile of class 4"},
        {1, 1, "the bottom-right corner of the stamp at (0, 0)"},
        {6, 1,
         "variant " + std::to_string(tile(6, 1) - 29) + " of 2 of the class-3 block at (6, 0)"},
        {7, 2,
         "variant " + std::to_string(tile(7, 2) - 25) + " of 4 of the class-5 block at (6, 2)"},
        {3, 0,
         "the top-left corner of frame set " + std::to_string((tile(3, 0) - 32) / 8) +
             " of the class-6 block at (3, 0)"},
        {4, 1, "the inner tile of the class-6 block at (3, 0)"},
        {2, 2, "ground with a wall on its left"},
        {1, 2,
         "stripe piece 9 of the class-1 block at (1, 2): silver at its left end, 1 row thick"},
        {7, 1, "no rule wrote it: it keeps the tile it held"},
    };
    for (const auto& c : cells) {
        const std::string words = "(" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                  ") class " + std::to_string(saved->ClassAt(c.x, c.y)) + " tile " +
                                  std::to_string(tile(c.x, c.y)) + ": " + c.rule;
        EXPECT_EQ(Words(View::Map, c.x, c.y), words);
        // The Picture view names the same tile and rule while the picture is the one saved.
        EXPECT_EQ(Words(View::Picture, c.x, c.y), words);
    }
    EXPECT_EQ(Words(View::Picture, 1, 2),
              "(1, 2) class 1 tile 9: stripe piece 9 of the class-1 block at (1, 2): silver at "
              "its left end, 1 row thick");
    EXPECT_EQ(Words(View::Map, 8, 0), "(8, 0)");
    EXPECT_EQ(Words(View::Picture, 0, 4), "(0, 4)");
}

// After a save, another picture opened: each view names its own picture's cells.
TEST_F(Preview, StatusLineKeepsTheSavedMapAndTheOpenPictureApart) {
    Open({"4444", "4444", "4444", "4444"});
    Save();
    EXPECT_EQ(Words(View::Picture, 3, 3), "(3, 3) class 4 tile 10: the base tile of class 4");

    Open({"66", "66"}, "stray.bmp");
    EXPECT_EQ(Words(View::Picture, 1, 1), "(1, 1) class 6");
    EXPECT_EQ(Words(View::Map, 3, 3), "(3, 3) class 4 tile 10: the base tile of class 4");

    // The same classes under another name are not the picture saved.
    Open({"4444", "4444", "4444", "4444"}, "copy.bmp");
    EXPECT_EQ(Words(View::Picture, 3, 3), "(3, 3) class 4");
    // The saved picture again, but painted over since: its class only.
    Open({"7777", "7777", "7777", "7777"});
    EXPECT_EQ(Words(View::Picture, 3, 3), "(3, 3) class 7");
    Open({"4444", "4444", "4444", "4444"});
    EXPECT_EQ(Words(View::Picture, 3, 3), "(3, 3) class 4 tile 10: the base tile of class 4");
}

TEST(CellWords, SavedMapWithoutItsClassesOrRules) {
    MapSnapshot saved;
    saved.width = 2;
    saved.height = 1;
    saved.tiles = {24, 10};
    EXPECT_EQ(MapCellWords(&saved, 1, 0), "(1, 0) tile 10");
    saved.classes = {0, 4};
    EXPECT_EQ(MapCellWords(&saved, 1, 0), "(1, 0) class 4 tile 10");
    EXPECT_EQ(MapCellWords(&saved, 2, 0), "(2, 0)");
    EXPECT_EQ(MapCellWords(nullptr, 1, 0), "(1, 0)");
}

TEST_F(Preview, PictureViewShowsItsColoursAndMarksUnknownOnesAndShapeFindings) {
    // Unknown colours; and a green 3 × 3 in the corner: a stamp and five cells no rule writes.
    Open({"888?0", //
          "88800", //
          "88800", //
          "0?000"});
    PreviewContent::Shown shown = content.Show(View::Picture, false, false);
    ASSERT_TRUE(shown.image);
    EXPECT_EQ(shown.cells, (Size{5, 4}));
    EXPECT_TRUE(shown.marks.empty());
    EXPECT_TRUE(shown.shapeMarks.empty());
    EXPECT_EQ(shown.image->width, 5);
    EXPECT_EQ(shown.image->height, 4);
    EXPECT_EQ(shown.image->At(0, 0), (png::Rgba{0, 128, 0, 255}));
    EXPECT_EQ(shown.image->At(3, 0), (png::Rgba{0x12, 0x34, 0x56, 255}));
    EXPECT_EQ(shown.image->At(4, 3), (png::Rgba{255, 255, 255, 255}));

    shown = content.Show(View::Picture, true, false);
    EXPECT_EQ(Grid(shown.marks, 5), (std::vector<std::string>{"...X.", //
                                                              ".....", //
                                                              ".....", //
                                                              ".X..."}));
    EXPECT_TRUE(shown.shapeMarks.empty());
    shown = content.Show(View::Picture, false, true);
    EXPECT_TRUE(shown.marks.empty());
    EXPECT_EQ(Grid(shown.shapeMarks, 5), (std::vector<std::string>{"..X..", //
                                                                   "..X..", //
                                                                   "XXX..", //
                                                                   "....."}));
    // The Map view marks nothing.
    Save();
    EXPECT_TRUE(content.Show(View::Map, true, true).marks.empty());
    EXPECT_TRUE(content.Show(View::Map, true, true).shapeMarks.empty());
}

// A cell whose colour is none of the table's says so, with the class nearest to it.
TEST_F(Preview, StatusLineSaysAStrayColourAndItsNearestClass) {
    Open({"?0", "00"});
    const std::string stray = "(0, 0) class 0: 18,52,86 matches no class, nearest dark grey";
    EXPECT_EQ(Words(View::Picture, 0, 0), stray);
    EXPECT_EQ(Words(View::Picture, 1, 0), "(1, 0) class 0"); // white is the table's
    Save();
    EXPECT_EQ(Words(View::Picture, 0, 0),
              stray + "; tile " + std::to_string(saved->At(0, 0)) + ": the base tile of class 0");
    EXPECT_EQ(Words(View::Map, 0, 0), "(0, 0) class 0 tile " + std::to_string(saved->At(0, 0)) +
                                          ": the base tile of class 0");
    const ClassMap classes{1, 1, {0}};
    EXPECT_EQ(PictureCellWords(&classes, nullptr, false, 0, 0, StrayColour{12, 34, 56}),
              "(0, 0) class 0: 12,34,56 matches no class, nearest dark grey");
    EXPECT_EQ(PictureCellWords(&classes, nullptr, false, 0, 0, StrayColour{250, 250, 250}),
              "(0, 0) class 0: 250,250,250 matches no class, nearest white");
}

TEST(PreviewMarks, OneShadeOffATableColourIsUnknownWhiteIsNot) {
    test::BmpFile file;
    file.width = 3;
    file.height = 2;
    file.pixelData =
        test::PackRows(3, 2, 24, {0xFF0000, 0x123456, 0xFFFFFF, 0x000000, 0x00FFFF, 0xFE0000});
    Bitmap picture;
    picture.LoadFromMemory(file.Encode(), "picture.bmp");
    EXPECT_EQ(Grid(UnknownColourCells(picture), 3), (std::vector<std::string>{".X.", "..X"}));
}

TEST_F(Preview, MapViewIsTheRenderOfTheSavedTilesAndAnOpenLeavesIt) {
    Open({"110", "264"});
    PreviewContent::Shown shown = content.Show(View::Map, false, false);
    EXPECT_FALSE(shown.image);
    EXPECT_EQ(shown.cells, (Size{0, 0}));
    EXPECT_EQ(shown.pixels, (Size{0, 0}));
    EXPECT_FALSE(content.MapRegion(Zoom(), Rect(0, 0, 48, 32)).image);
    Save();
    shown = content.Show(View::Map, false, false);
    EXPECT_FALSE(shown.image); // drawn at the view's scale instead
    EXPECT_EQ(shown.cells, (Size{3, 2}));
    EXPECT_EQ(shown.pixels, (Size{48, 32}));
    const png::Image render =
        png::ToRgba(render::RenderMap(*saved, render::TemplateTileset()).image);
    const auto drawn = [&] {
        const MapViewImage::Region region = content.MapRegion(Zoom(), Rect(0, 0, 48, 32));
        EXPECT_TRUE(region.image);
        EXPECT_EQ(region.at, (Point{0, 0}));
        return region.image ? *region.image : png::Image{};
    };
    EXPECT_EQ(drawn().width, 48);
    EXPECT_EQ(drawn().height, 32);
    EXPECT_EQ(drawn().pixels, render.pixels);
    // Not drawn again until a save or another tileset; an open leaves it.
    Open({"000", "000", "000"}, "big.bmp");
    content.Show(View::Map, false, false);
    EXPECT_EQ(drawn().pixels, render.pixels);
    Save();
    content.Show(View::Map, false, false);
    EXPECT_EQ(drawn().pixels,
              png::ToRgba(render::RenderMap(*saved, render::TemplateTileset()).image).pixels);
    EXPECT_TRUE(log.empty());
}

// The words drawn over the view: a stale Map's, nothing over the Picture or a Map
// not yet saved.
TEST_F(Preview, AStaleMapIsCaptioned) {
    stale = true;
    content.Show(View::Map, false, false);
    EXPECT_EQ(content.Caption(View::Map), "");
    Open({"000", "000"});
    Save();
    content.Show(View::Map, false, false);
    EXPECT_EQ(content.Caption(View::Map), StaleWords);
    EXPECT_EQ(content.Caption(View::Picture), "");
    stale = false;
    EXPECT_EQ(content.Caption(View::Map), "");
}

// --- The Map view at the view's scale ---

// A sheet of tiles 6 × 5 whose every pixel differs, some half transparent, three
// columns of two rows: indices 6 and up are missing.
render::Tileset OddTileset() {
    png::Image sheet = png::MakeRgba(18, 10);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            std::uint8_t* p = sheet.pixels.data() + (static_cast<std::size_t>(y) * 18 + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 14);
            p[1] = static_cast<std::uint8_t>(y * 25);
            p[2] = static_cast<std::uint8_t>(x * y);
            p[3] = (x + y) % 3 == 0 ? 128 : 255;
        }
    return render::Tileset(std::move(sheet), {6, 5}, "odd.png");
}

MapSnapshot MapOf(int width, int height, int salt) {
    MapSnapshot map;
    map.width = width;
    map.height = height;
    for (int i = 0; i < width * height; ++i)
        map.tiles.push_back(static_cast<std::uint8_t>((i * 7 + salt) % 9));
    return map;
}

// Every pixel of region as the canvas drew the whole render scaled: the render's pixel
// under the view pixel's top left (below 1 ×, the top left one of each block).
void ExpectSampled(const png::Image& render, Zoom zoom, const MapViewImage::Region& region) {
    ASSERT_TRUE(region.image);
    const png::Image& image = *region.image;
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) !=
                render.At(zoom.Unscaled(region.at.x + x), zoom.Unscaled(region.at.y + y)))
                ++wrong;
    EXPECT_EQ(wrong, 0) << "at " << zoom.Text();
}

TEST(MapViewImage, IsTheFullRenderSampledAtEveryZoom) {
    const render::Tileset odd = OddTileset();
    for (const render::Tileset* tileset : {&render::TemplateTileset(), &odd}) {
        const MapSnapshot map = MapOf(7, 4, 1);
        const png::Image render = png::ToRgba(render::RenderMap(map, *tileset).image);
        for (const Zoom zoom : {Zoom::Over(5), Zoom::Over(2), Zoom::Over(1), Zoom(), Zoom::Times(2),
                                Zoom::Times(3), Zoom::Times(32)}) {
            MapViewImage view;
            view.SetMap(map, *tileset);
            const Size size = view.ViewSize(zoom);
            EXPECT_EQ(size, (Size{std::max(1, zoom.Scaled(render.width)),
                                  std::max(1, zoom.Scaled(render.height))}));
            const MapViewImage::Region region = view.Draw(zoom, Rect({0, 0}, size));
            ASSERT_TRUE(region.image);
            EXPECT_EQ(region.at, (Point{0, 0})); // small enough to be kept whole
            EXPECT_EQ((Size{region.image->width, region.image->height}), size);
            ExpectSampled(render, zoom, region);
        }
    }
}

// Too large to keep whole: the part around what is visible, drawn again when the
// visible part leaves it.
TEST(MapViewImage, ALargeViewKeepsThePartAroundWhatIsVisible) {
    const MapSnapshot map = MapOf(64, 64, 3);
    const png::Image render = png::ToRgba(render::RenderMap(map, render::TemplateTileset()).image);
    const Zoom zoom = Zoom::Times(3);
    MapViewImage view;
    view.SetMap(map, render::TemplateTileset());
    ASSERT_GT(1LL * view.ViewSize(zoom).width * view.ViewSize(zoom).height,
              MapViewImage::WholePixels);
    const Rect visible(1000, 700, 460, 400);
    MapViewImage::Region region = view.Draw(zoom, visible);
    ASSERT_TRUE(region.image);
    const Rect kept(region.at, {region.image->width, region.image->height});
    EXPECT_TRUE(kept.Contains(visible));
    EXPECT_LE(1LL * kept.width * kept.height, MapViewImage::WholePixels);
    ExpectSampled(render, zoom, region);

    const Rect scrolled(visible.x + 20, visible.y, visible.width, visible.height);
    EXPECT_EQ(view.Draw(zoom, scrolled).at, region.at);
    EXPECT_EQ(view.CellsDrawn(), 0u);
    const Rect far(2600, 2600, 460, 400);
    region = view.Draw(zoom, far);
    EXPECT_TRUE(Rect(region.at, {region.image->width, region.image->height}).Contains(far));
    ExpectSampled(render, zoom, region);
}

// A new save draws only the cells whose tile changed; another tileset, size or zoom
// draws them all.
TEST(MapViewImage, OnlyTheCellsChangedAreDrawnAgain) {
    MapSnapshot map = MapOf(9, 6, 0);
    const Zoom zoom = Zoom::Over(2);
    MapViewImage view;
    view.SetMap(map, render::TemplateTileset());
    const Rect all({0, 0}, view.ViewSize(zoom));
    view.Draw(zoom, all);
    EXPECT_EQ(view.CellsDrawn(), 54u);
    view.SetMap(map, render::TemplateTileset());
    view.Draw(zoom, all);
    EXPECT_EQ(view.CellsDrawn(), 0u);

    map.tiles[0] ^= 1;
    map.tiles[13] ^= 2;
    map.tiles[53] ^= 4;
    view.SetMap(map, render::TemplateTileset());
    ExpectSampled(png::ToRgba(render::RenderMap(map, render::TemplateTileset()).image), zoom,
                  view.Draw(zoom, all));
    EXPECT_EQ(view.CellsDrawn(), 3u);

    const render::Tileset odd = OddTileset();
    view.SetMap(map, odd);
    ExpectSampled(png::ToRgba(render::RenderMap(map, odd).image), zoom,
                  view.Draw(zoom, Rect({0, 0}, view.ViewSize(zoom))));
    // 30 rows at 1/4 are 7, down to row 24: the last row of cells (25 to 29) is not shown.
    EXPECT_EQ(view.CellsDrawn(), 45u);
    view.Draw(Zoom::Times(3), Rect({0, 0}, view.ViewSize(Zoom::Times(3))));
    EXPECT_EQ(view.CellsDrawn(), 54u);
    const MapSnapshot wider = MapOf(10, 6, 0);
    view.SetMap(wider, odd);
    ExpectSampled(png::ToRgba(render::RenderMap(wider, odd).image), Zoom::Times(3),
                  view.Draw(Zoom::Times(3), Rect({0, 0}, view.ViewSize(Zoom::Times(3)))));
    EXPECT_EQ(view.CellsDrawn(), 60u);
}

TEST_F(Preview, MapThatCannotBeDrawnSaysWhyAndWarnsOncePerSave) {
    saved = MapSnapshot{}; // an empty map: RenderMap draws nothing
    std::string why;
    try {
        render::RenderMap(*saved, render::TemplateTileset());
    } catch (const std::runtime_error& error) {
        why = error.what();
    }
    ASSERT_FALSE(why.empty());
    const PreviewContent::Shown shown = content.Show(View::Map, false, false);
    EXPECT_FALSE(shown.image);
    EXPECT_EQ(content.StatusWords(View::Map, std::nullopt, Zoom()), why);
    content.Show(View::Map, false, false);
    EXPECT_EQ(log, std::vector<std::string>{"Warning : " + why});
    content.MapChanged();
    content.Show(View::Map, false, false);
    EXPECT_EQ(log.size(), 2u);
}

// --- When a changed picture is read again ---

FileStamp Stamp() {
    FileStamp s;
    s.exists = true;
    s.device = 5;
    s.inode = 100;
    s.size = 70;
    s.mtimeNs = 1000;
    s.ctimeNs = 1000;
    return s;
}

using Timer = ReloadWatch::Timer;

// A watch on Stamp() that counts its calls and answers Settled from a script (true
// once the script is used up).
struct Watched {
    ReloadWatch watch;
    std::vector<bool> answers;
    int settled = 0, stillBad = 0;
    std::function<void()> during; // runs inside Settled

    Watched() {
        watch.Settled = [this] {
            if (during) during();
            return settled < static_cast<int>(answers.size()) ? answers[settled++]
                                                              : (++settled, true);
        };
        watch.StillBad = [this] { ++stillBad; };
        watch.Watch(Stamp());
    }
};

TEST(ReloadWatch, ARewriteOrARenameOverTheFileIsAChangeOtherFilesAreNot) {
    const FileStamp base = Stamp();
    const struct {
        const char* name;
        void (*edit)(FileStamp&);
        Timer timer;
    } cases[] = {
        {"another file of the folder", [](FileStamp&) {}, Timer::Leave},
        {"rewritten, same size", [](FileStamp& s) { s.mtimeNs += 1; }, Timer::Start},
        {"truncated", [](FileStamp& s) { s.size = 0; }, Timer::Start},
        {"renamed over", [](FileStamp& s) { s.inode += 1; }, Timer::Start},
        {"on another device", [](FileStamp& s) { s.device += 1; }, Timer::Start},
        {"its status changed", [](FileStamp& s) { s.ctimeNs += 1; }, Timer::Start},
        {"deleted", [](FileStamp& s) { s = FileStamp(); }, Timer::Start},
    };
    for (const auto& c : cases) {
        ReloadWatch watch;
        watch.Watch(base);
        FileStamp now = base;
        c.edit(now);
        EXPECT_EQ(watch.Changed(now), c.timer) << c.name;
        // Told again of the same state, nothing more to do.
        EXPECT_EQ(watch.Changed(now), Timer::Leave) << c.name;
    }
    ReloadWatch stopped;
    EXPECT_EQ(stopped.Changed(FileStamp()), Timer::Leave); // never watched
    stopped.Watch(base);
    stopped.Stop();
    FileStamp now = base;
    now.size += 1;
    EXPECT_EQ(stopped.Changed(now), Timer::Leave);
}

// The system's own stamps, on the file system the tests run on.
TEST(FileStamps, ARewriteOrARenameOverChangesTheStampAnotherFileDoesNot) {
    namespace fs = std::filesystem;
    korvane::test::TempDir dir;
    const fs::path picture = dir.path() / "pic.bmp";
    korvane::test::WriteFile(picture, {1, 2, 3});
    const FileStamp before = korvane::StampOf(picture.string());
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(before.size, 3);

    korvane::test::WriteFile(dir.path() / "other.bmp", {4});
    EXPECT_EQ(korvane::StampOf(picture.string()), before);

    korvane::test::WriteFile(picture, {7, 8, 9});
    fs::last_write_time(picture, fs::last_write_time(picture) + std::chrono::seconds(2));
    const FileStamp rewritten = korvane::StampOf(picture.string());
    EXPECT_NE(rewritten.mtimeNs, before.mtimeNs);
    EXPECT_EQ(rewritten.inode, before.inode);

    korvane::test::WriteFile(dir.path() / "new.bmp", {7, 8, 9});
    fs::rename(dir.path() / "new.bmp", picture);
    const FileStamp renamed = korvane::StampOf(picture.string());
    EXPECT_TRUE(renamed.exists);
    EXPECT_NE(renamed.inode, rewritten.inode);

    fs::remove(picture);
    EXPECT_FALSE(korvane::StampOf(picture.string()).exists);
}

TEST(ReloadWatch, SettledIsTriedAgainUpToTheRetriesThenStillBadOnce) {
    const struct {
        const char* name;
        std::vector<bool> answers;
        std::vector<Timer> timers; // after each quiet period
        int stillBad;
    } cases[] = {
        {"reads at once", {true}, {Timer::Leave}, 0},
        {"reads on the second try", {false, true}, {Timer::Start, Timer::Leave}, 0},
        {"reads on the last try",
         {false, false, false, true},
         {Timer::Start, Timer::Start, Timer::Start, Timer::Leave},
         0},
        {"never reads",
         {false, false, false, false},
         {Timer::Start, Timer::Start, Timer::Start, Timer::Leave},
         1},
    };
    static_assert(ReloadWatch::Retries == 3 && ReloadWatch::QuietMs == 250);
    for (const auto& c : cases) {
        Watched w;
        w.answers = c.answers;
        FileStamp now = Stamp();
        now.size = 0;
        ASSERT_EQ(w.watch.Changed(now), Timer::Start);
        std::vector<Timer> timers;
        for (std::size_t i = 0; i < c.timers.size(); ++i) timers.push_back(w.watch.Quiet());
        EXPECT_EQ(timers, c.timers) << c.name;
        EXPECT_EQ(w.settled, static_cast<int>(c.timers.size())) << c.name;
        EXPECT_EQ(w.stillBad, c.stillBad) << c.name;
    }
}

TEST(ReloadWatch, AClosedFileIsTriedAtOnceAndItsTimerStoppedWhenItReads) {
    Watched w;
    w.answers = {true, false, true};
    FileStamp now = Stamp();
    now.size = 10;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start); // being written
    EXPECT_EQ(w.watch.Closed(now), Timer::Stop);   // the same stamp: its writer is done
    EXPECT_EQ(w.settled, 1);
    // Closed while it cannot be read yet: tried again after the quiet period.
    now.size = 20;
    EXPECT_EQ(w.watch.Closed(now), Timer::Start);
    EXPECT_EQ(w.watch.Quiet(), Timer::Leave);
    EXPECT_EQ(w.settled, 3);
    EXPECT_EQ(w.stillBad, 0);
    ReloadWatch stopped;
    EXPECT_EQ(stopped.Closed(now), Timer::Leave); // never watched
}

TEST(ReloadWatch, ANewChangeStartsOver) {
    Watched w;
    w.answers = {false, false, false, false, false, false};
    FileStamp now = Stamp();
    now.size = 10;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start);
    EXPECT_EQ(w.watch.Quiet(), Timer::Start);
    EXPECT_EQ(w.watch.Quiet(), Timer::Start);
    // Written again before the retries ran out: as many retries once more.
    now.size = 20;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start);
    for (int i = 0; i < ReloadWatch::Retries; ++i) EXPECT_EQ(w.watch.Quiet(), Timer::Start);
    EXPECT_EQ(w.stillBad, 0);
    EXPECT_EQ(w.watch.Quiet(), Timer::Leave);
    EXPECT_EQ(w.stillBad, 1);
    // A change after StillBad is read again as any.
    now.size = 30;
    w.answers.clear();
    w.settled = 0;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start);
    EXPECT_EQ(w.watch.Quiet(), Timer::Leave);
    EXPECT_EQ(w.settled, 1);
    EXPECT_EQ(w.stillBad, 1);
}

// A writer that truncates and then writes: two changes, one read.
TEST(ReloadWatch, ChangesWithinTheQuietPeriodAreReadOnce) {
    Watched w;
    FileStamp now = Stamp();
    now.size = 0;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start);
    now.size = 90;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start); // the timer starts again
    EXPECT_EQ(w.watch.Quiet(), Timer::Leave);
    EXPECT_EQ(w.settled, 1);
}

// A Settled that runs the face's event loop brings the next change and its quiet period
// meanwhile: that one is not settled inside the first, but after it.
TEST(ReloadWatch, AChangeDuringARunningSettledIsSettledAfterIt) {
    Watched w;
    Timer changed = Timer::Leave, inner = Timer::Start;
    bool once = false;
    w.during = [&] {
        if (std::exchange(once, true)) return;
        FileStamp now = Stamp();
        now.size = 90;
        changed = w.watch.Changed(now);
        inner = w.watch.Quiet();
    };
    FileStamp now = Stamp();
    now.size = 80;
    ASSERT_EQ(w.watch.Changed(now), Timer::Start);
    EXPECT_EQ(w.watch.Quiet(), Timer::Start);
    EXPECT_EQ(changed, Timer::Start);
    EXPECT_EQ(inner, Timer::Leave);
    EXPECT_EQ(w.settled, 1);
    EXPECT_EQ(w.watch.Quiet(), Timer::Leave);
    EXPECT_EQ(w.settled, 2);
}

} // namespace
} // namespace korvane::app
