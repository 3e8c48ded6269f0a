// korvane-convert --explain through the built binary: what it says of the cells, in the
// words of the window's status line, and that it writes nothing.
#include "bmp_writer.hpp"
#include "face.hpp"
#include "map_state.hpp"
#include "preview_content.hpp"
#include "run_program.hpp"
#include "session.hpp"
#include "temp_dir.hpp"
#include "tileset.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

// Every pass, and cells no pass writes (those of the 3 × 3 green block beside its stamp).
const std::vector<std::string> kRows = {
    "8880666300", //
    "8880666330", //
    "8880666550", //
    "2112000550", //
    "0400000000", //
};

// Builds a 24-bit picture with one pixel per character, rows top first, and the character picks
// the colour. Every row must be as long as the first, and only '0' to '9' and 'A' have a colour in
// the table.
Bytes PictureOf(const std::vector<std::string>& rows) {
    static const std::uint32_t kColours[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00,
                                             0x0000FF, 0x404040, 0xFF0000, 0xFF00FF,
                                             0x008000, 0xFF8040, 0x00FFFF};
    std::vector<std::uint32_t> colours;
    for (const std::string& row : rows)
        for (const char c : row) colours.push_back(kColours[c <= '9' ? c - '0' : c - 'A' + 10]);
    // The width comes from the first row and the height from the row count. For kRows that is 10 ×
    // 5, which is the "Size : Y=5 X=10" the tests expect on standard error.
    return Picture24(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), colours);
}

// Takes args by value so that putting the binary's path in front as the first argument leaves the
// caller's vector as it was.
RunResult Convert(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_CONVERT);
    return RunProgram(dir, std::move(args));
}

// Splits on '\n'. A final newline gives no empty last entry, so "a\nb\n" yields two lines and the
// counts can be compared with the number of cells asked.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty field after a trailing separator is dropped, so "a\tb\t" gives two fields.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

// A face that is never asked anything: the session is driven by its own calls alone.
class QuietFace : public app::Face {
  public:
    std::optional<app::PathAnswer> AskPath(app::Ask, const app::PathAnswer&) override {
        ADD_FAILURE() << "asked for a path";
        return {};
    }
    // This is the one question that does not fail the test; it answers with no choice.
    std::optional<app::TilesetChoice> AskTileset(const app::TilesetChoice&) override { return {}; }
    bool Confirm(const std::string& question) override {
        ADD_FAILURE() << "asked: " << question;
        return false;
    }
    void ShowError(const std::string& text) override { ADD_FAILURE() << text; }
    void AppendLog(const std::string&) override {}
    void Redraw(app::Shown) override {}
    // Runs the follow-up at once, so work the session queues after a redraw finishes inside the
    // same call.
    void AfterRedraw(std::function<void()> done) override { done(); }
    void WatchPicture(const std::string&) override {}
};

// The window's session on the same picture, saved live at the same seed, and its
// preview's status line over the Map view.
struct Window {
    // The face is declared before the session because the session takes it in its initialiser and
    // so needs it built first.
    QuietFace face;
    app::Session session{face};
    // Each callback reads the session when it is called, so the status line follows whatever map
    // the session shows at that moment. The name "town.bmp" matches the input file the command
    // line is given.
    app::PreviewContent content{{
        [this]() -> const Bitmap* { return &session.Picture(); },
        [] { return std::string("town.bmp"); },
        [this] { return session.ShownMap(); },
        []() -> const render::Tileset& { return render::TemplateTileset(); },
        {},
        [this] { return session.Note(); },
        [this] { return session.SeedWords(); },
        [this] { return session.Stale(); },
    }};

    Window(const std::string& picture, const std::string& target, std::uint32_t seed,
           Variants variants) {
        // This is a free function, so whatever it resets lies outside this object. It runs before
        // the picture is opened, so each pass of the variants loop starts the same way.
        ResetMapState();
        session.OpenPicture(picture);
        // The variants are set before StartLive so that the live map uses the same mode as the
        // matching command-line run.
        session.SetVariants(variants);
        session.StartLive(target, seed);
        content.Show(app::View::Map, false, false);
    }
    // Asks the Map view for its words on cell (x, y) at the default zoom.
    std::string StatusLine(int x, int y) {
        return content.StatusWords(app::View::Map, app::Point{x, y}, app::Zoom());
    }
};

class ExplainCli : public ::testing::Test {
  protected:
    // The command line runs here, and its input is written here. The file listing is compared
    // before and after each call.
    TempDir dir_;
    TempDir windowDir_; // where the window's save goes, apart from the call's folder
};

// Each cell asked is told in the status line's words, repeats and order kept; every cell
// of all has the status line's class, tile and words, in both modes of drawing. The call's
// folder holds what it did.
TEST_F(ExplainCli, SaysWhatTheWindowsStatusLineSays) {
    for (const Variants variants : {Variants::Scan, Variants::Local}) {
        SCOPED_TRACE(std::string(VariantsName(variants)));
        const std::string input = dir_.Write("town.bmp", PictureOf(kRows));
        // The listing is taken after the input is written, so any file a conversion adds or
        // removes shows as a difference.
        const std::vector<std::string> before = FileNames(dir_.path());
        // (1, 1) appears first and last, so the output must keep repeats and keep the order given.
        const std::vector<std::pair<int, int>> asked = {{1, 1}, {2, 2}, {5, 1}, {7, 1}, {8, 2},
                                                        {2, 3}, {0, 4}, {1, 4}, {9, 4}, {1, 1}};
        const std::string mode(VariantsName(variants));
        std::vector<std::string> args = {"--seed", "7", "--variants", mode};
        for (const auto& [x, y] : asked) {
            args.push_back("--explain");
            args.push_back(std::to_string(x) + "," + std::to_string(y));
        }
        args.push_back(input);
        const RunResult cells = Convert(dir_, args);
        // One run with "all", which tells every cell.
        const RunResult all =
            Convert(dir_, {"--seed", "7", "--variants", mode, "--explain", "all", input});
        EXPECT_EQ(FileNames(dir_.path()), before);

        // The window saves into windowDir_, so its live save cannot change dir_'s listing.
        Window window(dir_.Path("town.bmp"), windowDir_.Path("town"), 7, variants);
        ASSERT_TRUE(window.session.ShownMap() != nullptr);

        EXPECT_EQ(cells.status, 0) << cells.err;
        // The untiled-cells warning still gives status 0 here. Under --strict-shapes the same
        // words make the run fail with status 1.
        EXPECT_EQ(cells.err,
                  "File opened : " + input +
                      "\nSize : Y=5 X=10\nkorvane-convert: warning: " + input +
                      ": 6 cells get no tile from the rules and keep the tile they held; "
                      "the first is at (2, 0), class 8\n");
        const std::vector<std::string> lines = Lines(cells.out);
        // There is one output line for each --explain, in the order the cells were given.
        ASSERT_EQ(lines.size(), asked.size()) << cells.out;
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(lines[i], window.StatusLine(asked[i].first, asked[i].second));

        EXPECT_EQ(all.status, 0) << all.err;
        EXPECT_EQ(all.err, cells.err);
        const std::vector<std::string> rows = Lines(all.out);
        // There are 10 × 5 = 50 rows in row-major order, so row i is cell (i % 10, i / 10); for
        // example, row 23 is (3, 2).
        ASSERT_EQ(rows.size(), 50u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string> f = Split(rows[i], '\t');
            // The fields are x, y, class and tile, then the pass and the origin's x and y (fields
            // 4 to 6), and last the words.
            ASSERT_EQ(f.size(), 8u) << rows[i];
            const int x = static_cast<int>(i % 10), y = static_cast<int>(i / 10);
            EXPECT_EQ(f[0] + "," + f[1], std::to_string(x) + "," + std::to_string(y));
            // Fields 0 to 3 and field 7 put back together must give exactly the status line.
            EXPECT_EQ("(" + f[0] + ", " + f[1] + ") class " + f[2] + " tile " + f[3] + ": " + f[7],
                      window.StatusLine(x, y));
        }
    }
}

// The pass and the origin of all's fields: those of the write that stands on the cell,
// the cell itself where it is not a stamp's or a block's.
TEST_F(ExplainCli, AllGivesEachCellsPassAndOrigin) {
    const std::string input = dir_.Write("town.bmp", PictureOf(kRows));
    const RunResult r = Convert(dir_, {"-q", "--seed", "3", "--explain", "all", input});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 50u);
    // Each string holds fields 4, 5 and 6. Cell (2, 2) has pass 0 and is its own origin, while (1,
    // 1) was written by pass 2 from origin (0, 0).
    const struct {
        int x, y;
        const char* pass_origin;
    } cells[] = {
        {0, 4, "6\t0\t4"}, // a wall above
        {1, 4, "1\t1\t4"}, // the base tile of class 4
        {1, 1, "2\t0\t0"}, // the stamp
        {2, 2, "0\t2\t2"}, // beside the stamp, no pass writes it
        {7, 1, "3\t7\t0"}, //
        {8, 1, "0\t8\t1"}, // in no class-3 block's rectangle
        {8, 3, "4\t7\t2"}, //
        {6, 2, "5\t4\t0"}, //
        {2, 3, "7\t1\t3"}, // silver at both ends
    };
    for (const auto& c : cells) {
        // The row index is y * 10 + x; for example, (8, 3) reads row 38.
        const std::vector<std::string> f =
            Split(rows[static_cast<std::size_t>(c.y * 10 + c.x)], '\t');
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[4] + "\t" + f[5] + "\t" + f[6], c.pass_origin) << c.x << ", " << c.y;
    }
}

// What --explain refuses, and the cells it cannot tell; no case writes a file.
TEST_F(ExplainCli, RefusalsWriteNothing) {
    const std::string input = dir_.Write("town.bmp", PictureOf(kRows));
    const std::string other = dir_.Write("other.bmp", PictureOf(kRows));
    const std::string usage = "\nTry 'korvane-convert --help'.\n";
    // err is matched only as the end of standard error, so lines printed before it, such as "File
    // opened", do not matter.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err; // the end of standard error
    } cases[] = {
        {{"--explain", "1,1", input, other}, 2, "--explain takes one INPUT only, not 2" + usage},
        {{"--explain", "1,1", "--watch", input},
         2,
         "--explain and --watch cannot go together" + usage},
        {{"--explain", "1,1", "-o", "x", input},
         2,
         "--explain writes no file: not with -o" + usage},
        {{"-d", ".", "--explain", "1,1", input},
         2,
         "--explain writes no file: not with --output-dir" + usage},
        {{"--explain", "1,1", "--preview", input},
         2,
         "--explain writes no file: not with --preview" + usage},
        {{"--tmx", "--explain", "1,1", input},
         2,
         "--explain writes no file: not with --tmx" + usage},
        {{"--tmj", "--explain", "1,1", input},
         2,
         "--explain writes no file: not with --tmj" + usage},
        {{"--explain", "1,1", "--report", "r.json", input},
         2,
         "--explain writes no file: not with --report" + usage},
        {{"--explain", "1,1", "--report", "-", input},
         2,
         "--explain writes no file: not with --report" + usage},
        {{"--explain", "1,1", "--depfile", "d", input},
         2,
         "--explain writes no file: not with --depfile" + usage},
        {{"--explain", "all", "--explain", "2,3", input},
         2,
         "--explain all tells every cell: not with --explain 2,3" + usage},
        {{"--explain", input}, 2, "no INPUT given" + usage},
        {{"--explain=", input}, 2, "option '--explain' needs a value" + usage},
        {{"--explain", "9,4", "--explain", "10,0", "--explain", "0,5", input},
         1,
         "korvane-convert: " + input + ": the cell (10, 0) is outside the map, which is 10 × 5\n"},
        {{"--explain", "2147483647,2147483647", input},
         1,
         ": the cell (2147483647, 2147483647) is outside the map, which is 10 × 5\n"},
        {{"--strict-shapes", "--explain", "1,1", input},
         1,
         "korvane-convert: " + input +
             ": 6 cells get no tile from the rules and keep the tile "
             "they held; the first is at (2, 0), class 8\n"},
    };
    // A single listing taken before every case, so the files must stay unchanged from one case to
    // the next.
    const std::vector<std::string> before = FileNames(dir_.path());
    for (const auto& c : cases) {
        std::string line;
        // The joined arguments are used only to name the failing case in messages.
        for (const std::string& arg : c.args) line += " " + arg;
        const RunResult r = Convert(dir_, c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // No case prints to standard output, not even the one whose first cell, (9, 4), lies
        // inside the map.
        EXPECT_EQ(r.out, "") << line;
        EXPECT_TRUE(r.err.ends_with(c.err)) << line << "\n" << r.err;
        EXPECT_EQ(FileNames(dir_.path()), before) << line;
    }

    // A cell is two whole numbers, nothing more.
    for (const char* bad :
         {"-1,2", "1,-2", "+1,2", " 1,2", "1, 2", "1,2,3", "1,2 ", "1", ",", "1,", ",1", "", "a,b",
          "1.0,2", "0x1,2", "2147483648,0", "0,99999999999999999999", "ALL", "all,1"}) {
        const RunResult r = Convert(dir_, {"--explain", bad, input});
        EXPECT_EQ(r.status, 2) << bad;
        // This is exact equality, not ends_with, so a bad cell is refused before anything else
        // reaches standard error.
        EXPECT_EQ(r.err, "korvane-convert: bad cell '" + std::string(bad) +
                             "' for --explain: give X,Y, two whole numbers from 0 to "
                             "2147483647, or all" +
                             usage)
            << bad;
    }
    EXPECT_EQ(FileNames(dir_.path()), before);
}

// A picture from standard input needs no -o with --explain, and -q leaves the words alone.
TEST_F(ExplainCli, ReadsStandardInput) {
    const std::string input = dir_.Write("town.bmp", PictureOf(kRows));
    const std::vector<std::string> before = FileNames(dir_.path());
    // $0 is the binary and $1 the picture. "-" makes the program read the redirected standard
    // input, and exec leaves the program's own exit status as the result.
    const RunResult piped =
        RunProgram(dir_, {"/bin/sh", "-c", "exec \"$0\" -q --seed 7 --explain 4,4 - < \"$1\"",
                          KORVANE_CONVERT, input});
    const RunResult named = Convert(dir_, {"-q", "--seed", "7", "--explain", "4,4", input});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "(4, 4) class 0 tile 24: the base tile of class 0\n");
    // The piped run must give the same words as the run on the named file.
    EXPECT_EQ(piped.out, named.out);
    // This run has no -q, and the error names the source "standard input" because it has no file
    // name. A y of 5 is outside the 5 rows, which are 0 to 4.
    const RunResult outside = RunProgram(
        dir_, {"/bin/sh", "-c", "exec \"$0\" --explain 4,5 - < \"$1\"", KORVANE_CONVERT, input});
    EXPECT_EQ(outside.status, 1);
    EXPECT_TRUE(outside.err.ends_with(
        "korvane-convert: standard input: the cell (4, 5) is outside the map, which is 10 × 5\n"))
        << outside.err;
    // Neither run on standard input leaves a file behind in the folder.
    EXPECT_EQ(FileNames(dir_.path()), before);
}

} // namespace
} // namespace korvane::test
