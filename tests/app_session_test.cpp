// The window's session driven through a recording face, as a window would drive it: what
// it decides, says and writes, whatever toolkit shows it.
#include "bmp_writer.hpp"
#include "cell_words.hpp"
#include "convert.hpp"
#include "face.hpp"
#include "folder_lock.hpp"
#include "map_state.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "session.hpp"
#include "temp_dir.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using korvane::TiledFormat;
using korvane::app::Ask;
using korvane::app::PathAnswer;
using korvane::app::Shown;
using korvane::app::TilesetChoice;
using korvane::app::TilesetKind;
using korvane::test::Bytes;
using korvane::test::ReadFile;

// Answers the session's asks from queues, in order, and keeps everything it was told.
class FakeFace : public korvane::app::Face {
  public:
    // Answers to AskPath: nothing cancels (as does an empty queue); an empty path takes
    // the offer as it is, as Enter on the proposal does.
    std::deque<std::optional<PathAnswer>> paths;
    std::deque<bool> confirms;
    std::deque<std::optional<TilesetChoice>> tilesets; // empty: cancelled

    struct Asked {
        Ask kind;
        PathAnswer offer;
    };
    std::vector<Asked> asked;
    std::vector<TilesetChoice> tilesetsAsked;
    std::vector<std::string> questions, errors, log, watched;
    std::vector<Shown> redrawn;
    std::function<void(Shown)> onRedraw; // looks at the files as each redraw is asked for
    bool holdAfterRedraw = false;
    std::vector<std::function<void()>> afterRedraw;

    std::string Log() const {
        std::string text;
        for (const std::string& line : log) text += (text.empty() ? "" : "\n") + line;
        return text;
    }
    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& line : log) n += line.find(part) != std::string::npos;
        return n;
    }

    std::optional<PathAnswer> AskPath(Ask kind, const PathAnswer& offer) override {
        asked.push_back({kind, offer});
        if (paths.empty()) return {};
        std::optional<PathAnswer> answer = paths.front();
        paths.pop_front();
        if (answer && answer->path.empty()) answer->path = offer.path;
        return answer;
    }
    std::optional<TilesetChoice> AskTileset(const TilesetChoice& current) override {
        tilesetsAsked.push_back(current);
        if (tilesets.empty()) return {};
        std::optional<TilesetChoice> answer = tilesets.front();
        tilesets.pop_front();
        return answer;
    }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        if (confirms.empty()) {
            ADD_FAILURE() << "not expected to ask: " << question;
            return false;
        }
        const bool yes = confirms.front();
        confirms.pop_front();
        return yes;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void AppendLog(const std::string& line) override { log.push_back(line); }
    void Redraw(Shown what) override {
        redrawn.push_back(what);
        if (onRedraw) onRedraw(what);
    }
    // At once, unless held: then kept in afterRedraw for the test to run.
    void AfterRedraw(std::function<void()> done) override {
        if (holdAfterRedraw) afterRedraw.push_back(std::move(done));
        else done();
    }
    void WatchPicture(const std::string& path) override { watched.push_back(path); }
};

Bytes Picture(int w, int h, std::vector<std::uint32_t> colours) {
    return korvane::test::Picture24(w, h, colours);
}

Bytes WhitePicture(int w, int h) {
    return Picture(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0xFFFFFF));
}

// A PNG tileset of w × h white pixels.
Bytes WhiteSheet(int w, int h) {
    korvane::png::Image sheet = korvane::png::MakeRgba(w, h);
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), 255);
    return korvane::png::Encode(sheet);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { korvane::ResetMapState(); }

    std::string Path(const std::string& name) const { return dir.Path(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // Opens the picture name (white, w × h) through the open dialog.
    std::string Open(const std::string& name, int w, int h) {
        const std::string path = dir.Write(name, WhitePicture(w, h));
        face.paths.push_back(PathAnswer{path});
        session.Open();
        return path;
    }
    // The save dialog confirmed on typed (the test's folder), or on its offer when empty.
    void Save(const std::string& typed) {
        face.paths.push_back(PathAnswer{typed.empty() ? "" : Path(typed)});
        session.Save();
    }
    void Export(const std::string& typed, TiledFormat filter = TiledFormat::Tmx) {
        face.paths.push_back(PathAnswer{Path(typed), filter});
        session.ExportToTiled();
    }
    // The offer of the last dialog shown.
    std::string Offered() const {
        return face.asked.empty() ? "(none asked)" : Normal(face.asked.back().offer.path);
    }
    // A copy of the template as tiles.png, the tileset chosen when asked for.
    void WriteTiles(bool choose) {
        dir.Write("tiles.png", korvane::render::TemplateSheetPng());
        if (choose) session.UseTileset({TilesetKind::File, Path("tiles.png"), {16, 16}});
    }
    // Makes the name link reach the file target, both in the test's folder: a symbolic
    // link, or on Windows, where those need a privilege, a hard link.
    void Link(const std::string& target, const std::string& link) const {
#ifdef _WIN32
        std::filesystem::create_hard_link(Path(target), Path(link));
#else
        std::filesystem::create_symlink(target, Path(link));
#endif
    }
    // Runs action as a window's handler does, its error shown.
    template <typename Action> void Handle(Action action) { session.Guarded(action); }

    // What a refused command leaves as it was: the picture, the tileset, the folder, the log.
    struct Untouched {
        std::string picture;
        std::vector<std::string> files;
        std::string log;
    };
    Untouched Before(const std::string& picture) const {
        return {picture, dir.Entries(), face.Log()};
    }
    void ExpectUntouched(const Untouched& before) const {
        EXPECT_EQ(ReadFile(Path(before.picture)), WhitePicture(2, 2));
        EXPECT_EQ(ReadFile(Path("tiles.png")), korvane::render::TemplateSheetPng());
        EXPECT_EQ(dir.Entries(), before.files);
        EXPECT_EQ(face.Log(), before.log);
    }

    korvane::test::TempDir dir;
    FakeFace face;
    korvane::app::Session session{face};
};

TEST_F(SessionTest, OpenLogsTwoLinesAndOffersThePathAgain) {
    const std::string path = Open("town.bmp", 64, 48);
    EXPECT_EQ(face.Log(), "File opened : " + path + "\nSize : Y=48 X=64");
    EXPECT_EQ(int{korvane::MapWidth}, 64);
    EXPECT_EQ(session.PicturePath(), path);
    EXPECT_EQ(session.Picture().Width(), 64);
    EXPECT_EQ(face.watched, std::vector<std::string>{path});
    EXPECT_EQ(face.redrawn, std::vector<Shown>{Shown::Picture});
    session.Open(); // cancelled
    EXPECT_EQ(face.asked.back().kind, Ask::Open);
    EXPECT_EQ(face.asked.back().offer.path, path);
}

TEST_F(SessionTest, OpenWarnsAfterTheSizeLineOnlyWhenThereIsAFinding) {
    const std::string path = dir.Write("stray.bmp", Picture(2, 1, {0xFFFFFF, 0x010203}));
    face.paths.push_back(PathAnswer{path});
    session.Open();
    EXPECT_EQ(face.Log(), "File opened : " + path +
                              "\nSize : Y=1 X=2\nWarning : 1 pixel in 1 colour matches no class "
                              "and counts as white: 1,2,3 (1 pixel, first at (1, 0), nearest "
                              "black)");
    face.log.clear();
    const std::string clean = Open("town.bmp", 2, 1);
    EXPECT_EQ(face.Log(), "File opened : " + clean + "\nSize : Y=1 X=2");
}

TEST_F(SessionTest, SaveWritesTheFileAndItsLogLine) {
    Open("town.bmp", 3, 2);
    Save("small");
    EXPECT_EQ(face.asked.back().kind, Ask::Save);
    EXPECT_EQ(ReadFile(Path("small.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
    EXPECT_EQ(face.log.back(), "File saved : " + Path("small.bin"));
    EXPECT_EQ(face.redrawn.back(), Shown::Map);
}

TEST_F(SessionTest, CancelledDialogsChangeNothing) {
    session.Open();
    EXPECT_EQ(face.asked.back().offer.path, ""); // nothing confirmed yet, nothing offered
    EXPECT_TRUE(face.log.empty());
    EXPECT_EQ(int{korvane::MapWidth}, 128);

    Open("town.bmp", 3, 2);
    const std::string opened = face.Log();
    session.Save();
    EXPECT_EQ(face.Log(), opened);
    EXPECT_FALSE(session.SavedMap());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"town.bmp"});
}

TEST_F(SessionTest, SaveBeforeAnyOpenShowsTheErrorWithoutADialog) {
    Handle([&] { session.Save(); });
    EXPECT_EQ(face.errors, std::vector<std::string>{"No picture is open."});
    EXPECT_TRUE(face.asked.empty());

    // A failed open opens nothing either.
    face.paths.push_back(PathAnswer{dir.Write("bad.bmp", {'B', 'M'})});
    Handle([&] { session.Open(); });
    face.asked.clear();
    Handle([&] { session.Save(); });
    EXPECT_EQ(face.errors.back(), "No picture is open.");
    EXPECT_TRUE(face.asked.empty());
}

TEST_F(SessionTest, EmptyFileIsAPictureAndSavesItsTwoBytes) {
    face.paths.push_back(PathAnswer{dir.Write("empty.bmp", {})});
    session.Open();
    EXPECT_EQ(face.log.back(), "Size : Y=0 X=0");
    Save("empty");
    EXPECT_EQ(ReadFile(Path("empty.bin")), (Bytes{0, 0}));
}

// The save dialog's proposal through a run of opens and saves.
struct ProposalStep {
    const char* open;    // the picture opened first, or nullptr
    const char* typed;   // the name confirmed, or nullptr to cancel
    const char* offered; // what the dialog offered
};
struct ProposalCase {
    const char* name;
    std::vector<ProposalStep> steps;
    std::vector<std::string> written; // the .bin files there at the end
};

class SaveProposals : public SessionTest, public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(SaveProposals, OfferThePicturesNameUntilASaveAndThenTheFileWritten) {
    dir.Write("town.bmp", WhitePicture(2, 2));
    dir.Write("a/town.bmp", WhitePicture(2, 2));
    dir.Write("b/stray.png", WhitePicture(3, 3)); // a BMP by its bytes
    for (const ProposalStep& step : GetParam().steps) {
        if (step.open) session.OpenPicture(Path(step.open));
        if (step.typed) Save(step.typed);
        else session.Save();
        EXPECT_EQ(Offered(), Normal(Path(step.offered))) << (step.typed ? step.typed : "cancel");
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.path().extension() == ".bin")
            written.push_back(entry.path().lexically_relative(dir.path()).generic_string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SaveProposals,
    ::testing::Values(
        ProposalCase{"ThePicturesNameUntilASaveIsConfirmed",
                     {{"town.bmp", nullptr, "town.bin"},
                      {nullptr, "other", "town.bin"},
                      {nullptr, nullptr, "other.bin"}}, // the file last written
                     {"other.bin"}},
        ProposalCase{"TheFileWrittenNotTheNameTyped",
                     {{"town.bmp", "myring.png", "town.bin"}, {nullptr, nullptr, "myring.bin"}},
                     {"myring.bin"}},
        ProposalCase{"EachNewPictureItsOwnName",
                     {{"a/town.bmp", "a/mine", "a/town.bin"},
                      {nullptr, nullptr, "a/mine.bin"}, // the same picture keeps its name
                      {"b/stray.png", nullptr, "b/stray.bin"},
                      // The same file by another spelling of its path: its name comes back.
                      {"b/../a/./town.bmp", nullptr, "a/mine.bin"}},
                     {"a/mine.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A name the save would refuse is never proposed: the picture's folder is, without a name.
TEST_F(SessionTest, SaveProposesNoNameItWouldRefuse) {
    dir.Write("pic.bin", WhitePicture(2, 2));
    session.OpenPicture(Path("pic.bin"));
    EXPECT_EQ(session.SaveProposal(), std::nullopt);
    const std::string folder = Normal(Path(""));
    session.Save();
    EXPECT_EQ(Offered(), folder);
    Handle([&] { Save("pic"); }); // typed, it is refused
    EXPECT_EQ(face.errors,
              std::vector<std::string>{Normal(Path("pic.bin")) + " is the picture itself."});
    session.Save();
    EXPECT_EQ(Offered(), folder); // not the name refused
    Save("map");
    EXPECT_EQ(session.SaveProposal(), Normal(Path("map.bin")));
    session.Save();
    EXPECT_EQ(Offered(), Normal(Path("map.bin")));

    // The tileset under the picture's name with ".bin", and then under the name last saved.
    dir.Write("town.bin", korvane::render::TemplateSheetPng());
    session.UseTileset({TilesetKind::File, Path("town.bin"), {16, 16}});
    dir.Write("town.bmp", WhitePicture(2, 2));
    session.OpenPicture(Path("town.bmp"));
    EXPECT_EQ(session.SaveProposal(), std::nullopt);
    session.Save();
    EXPECT_EQ(Offered(), folder);
    session.OpenPicture(Path("pic.bin"));
    EXPECT_EQ(session.SaveProposal(), Normal(Path("map.bin")));
    dir.Write("map.bin", korvane::render::TemplateSheetPng()); // made a tileset since
    session.UseTileset({TilesetKind::File, Path("map.bin"), {16, 16}});
    EXPECT_EQ(session.SaveProposal(), std::nullopt);
}

// Names that are, or lead to, a file the save is made from: refused, nothing written.
struct RefusalCase {
    const char* name;
    const char* picture;
    const char* link;   // made to point at the file named by target
    const char* target; // "picture", "tileset" or "template"
    const char* typed;  // empty: the name proposed
    const char* file;   // the file the refusal names, in the test's folder
    const char* refused;
};

class SaveRefusals : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveRefusals, RefuseThePictureAndTheTileset) {
    const RefusalCase& c = GetParam();
    WriteTiles(std::string(c.target) == "tileset");
    dir.Write(c.picture, WhitePicture(2, 2));
    session.OpenPicture(Path(c.picture));
    if (*c.link) Link(std::string(c.target) == "tileset" ? "tiles.png" : c.picture, c.link);
    const Untouched before = Before(c.picture);
    Handle([&] { Save(c.typed); });
    EXPECT_EQ(face.errors, std::vector<std::string>{Normal(Path(c.file)) + c.refused});
    ExpectUntouched(before);
    EXPECT_FALSE(session.SavedMap());
}

INSTANTIATE_TEST_SUITE_P(
    Session, SaveRefusals,
    ::testing::Values(RefusalCase{"ALinkToThePicture", "town.bmp", "link.bin", "picture",
                                  "link.bin", "link.bin", " is the picture itself."},
                      RefusalCase{"ALinkToThePictureTypedWithoutBin", "town.bmp", "link.bin",
                                  "picture", "link", "link.bin", " is the picture itself."},
                      RefusalCase{"ThePictureByItsName", "pic.bin", "", "", "pic", "pic.bin",
                                  " is the picture itself."},
                      RefusalCase{"ALinkToTheTileset", "town.bmp", "t.bin", "tileset", "t.bin",
                                  "t.bin", " is the tileset."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ExportProposesTheSavedMapsNameInTheFormatChosenLast) {
    Open("town.bmp", 3, 2);
    Save("town");
    Export("elsewhere", TiledFormat::Tmj);
    EXPECT_EQ(face.asked.back().kind, Ask::Export);
    EXPECT_EQ(Offered(), Normal(Path("town.tmx")));
    EXPECT_EQ(face.asked.back().offer.format, TiledFormat::Tmx);
    EXPECT_TRUE(Exists("elsewhere.tmj"));

    Open("cave.bmp", 2, 2);
    Save("cave");
    session.ExportToTiled(); // cancelled
    EXPECT_EQ(Offered(), Normal(Path("cave.tmj")));
    EXPECT_EQ(face.asked.back().offer.format, TiledFormat::Tmj);
}

// Another Korvane call holds the folder's lock, and lets it go once the session waits.
TEST_F(SessionTest, SaveAndExportWaitForAnotherCallWritingInTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "another call's lock is held here through flock";
#else
    static int otherCall = -1;
    static std::vector<std::string> waited;
    static std::string otherFile; // what the other call writes before it lets the folder go
    waited.clear();
    const auto holdFolder = [this](const std::string& writes) {
        otherFile = Path(writes);
        otherCall = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(otherCall, 0);
        ASSERT_EQ(::flock(otherCall, LOCK_EX | LOCK_NB), 0);
    };
    korvane::SetFolderLockTestHook([](const std::string& folder) {
        waited.push_back(folder);
        korvane::test::WriteFile(otherFile, {9, 9});
        ::close(std::exchange(otherCall, -1));
    });
    Open("town.bmp", 3, 2);
    holdFolder("town.bin");
    Save("town");
    EXPECT_EQ(waited, std::vector<std::string>{dir.path().string()});
    const Bytes map = ReadFile(Path("town.bin"));
    EXPECT_EQ(Bytes(map.begin() + 2, map.end()), session.SavedMap()->tiles);

    holdFolder("town.tmx");
    Export("town.tmx");
    korvane::SetFolderLockTestHook(nullptr);
    EXPECT_EQ(waited.size(), 2u);
    EXPECT_GT(ReadFile(Path("town.tmx")).size(), 2u);
    EXPECT_EQ(ReadFile(Path("korvane-tileset.png")), korvane::render::TemplateSheetPng());
#endif
}

// Said once a wait for another call has lasted (folder_lock.hpp), and shown at once.
TEST_F(SessionTest, AWaitForAnotherCallIsSaidAndShownBeforeItGoesOn) {
    session.LogWaiting(dir.path().string());
    EXPECT_EQ(face.log, std::vector<std::string>{"Waiting for another Korvane call writing in " +
                                                 dir.path().string()});
    EXPECT_EQ(face.redrawn, std::vector<Shown>{Shown::Log});
}

TEST_F(SessionTest, SaveKeepsASnapshotThatLaterOpensLeave) {
    Open("town.bmp", 3, 2);
    Save("small");
    ASSERT_TRUE(session.SavedMap());
    const korvane::MapSnapshot saved = *session.SavedMap();
    EXPECT_EQ(saved.width, 3);
    EXPECT_EQ(saved.height, 2);
    EXPECT_EQ(saved.pictureName, "town.bmp");
    const Bytes file = ReadFile(Path("small.bin"));
    EXPECT_EQ(Bytes(file.begin() + 2, file.end()), saved.tiles);

    Open("big.bmp", 9, 9);
    EXPECT_EQ(session.SavedMap()->width, 3);
    EXPECT_EQ(session.SavedMap()->tiles, saved.tiles);
    EXPECT_EQ(session.SavedMap()->seed, saved.seed);
}

// The dialog asked about the name typed; the file written may be another one.
struct ReplaceCase {
    const char* name;
    const char* typed;
    bool asks;
    bool yes;
};

class ReplaceConfirmation : public SessionTest,
                            public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceConfirmation, IsAskedWhenTheTargetDiffersAndExists) {
    const ReplaceCase& c = GetParam();
    Open("town.bmp", 1, 1);
    dir.Write("town.bin", {9, 9, 9});
    const std::string before = face.Log();
    face.confirms.push_back(c.yes);
    Save(c.typed);
    EXPECT_EQ(face.questions,
              c.asks
                  ? std::vector<std::string>{"town.bin already exists. Do you want to replace it?"}
                  : std::vector<std::string>{});
    if (c.yes || !c.asks) {
        EXPECT_EQ(ReadFile(Path("town.bin")), (Bytes{1, 1, 24}));
        EXPECT_EQ(face.log.back(), "File saved : " + Path("town.bin"));
    } else {
        EXPECT_EQ(ReadFile(Path("town.bin")), (Bytes{9, 9, 9}));
        EXPECT_EQ(face.Log(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Session, ReplaceConfirmation,
                         ::testing::Values(ReplaceCase{"Yes", "town", true, true},
                                           ReplaceCase{"No", "town", true, false},
                                           // the dialog asked about this very file already
                                           ReplaceCase{"NotAskedAgain", "town.bin", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, AddsAFullStopAfterWhatSortsAfterIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"No picture is open", "No picture is open."},
        {"Done.", "Done."},
        {"row 9", "row 9."},
        {"maps/", "maps/."},               // a slash sorts after
        {"(see log)", "(see log)"},        // a bracket sorts before
        {"Stop!", "Stop!"},                // so does an exclamation mark
        {"a-", "a-"},                      // and a hyphen
        {"tiles \u00d7", "tiles \u00d7."}, // a character past ASCII sorts after
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(korvane::app::ErrorText(message), shown) << message;
}

TEST_F(SessionTest, ErrorFromAHandlerReachesTheDisplayAndTheSessionGoesOn) {
    Handle([&] { session.Save(); }); // no picture yet
    EXPECT_EQ(face.errors, std::vector<std::string>{"No picture is open."});
    EXPECT_FALSE(Exists("town.bin"));
    EXPECT_TRUE(face.log.empty());

    face.paths.push_back(PathAnswer{dir.Write("bad.bmp", {'B', 'M'})});
    Handle([&] { session.Open(); });
    EXPECT_EQ(face.errors.back(), Path("bad.bmp") + ": the file ends inside its headers.");

    Open("town.bmp", 2, 2);
    EXPECT_EQ(face.log.back(), "Size : Y=2 X=2");
}

// The program's arguments, read once the window is up.
TEST_F(SessionTest, StartOpensTheArgumentOrSaysWhy) {
    const std::string town = dir.Write("town.bmp", WhitePicture(7, 3));
    Handle([&] { session.Start({"korvane"}); });
    EXPECT_TRUE(face.log.empty());
    Handle([&] { session.Start({"korvane", Path("a.bmp"), Path("b.bmp")}); });
    EXPECT_EQ(face.errors, std::vector<std::string>{"Usage: korvane [PICTURE]."});
    Handle([&] { session.Start({"korvane", Path("missing.bmp")}); });
    ASSERT_EQ(face.errors.size(), 2u);
    EXPECT_EQ(face.errors[1].rfind("Cannot open " + Path("missing.bmp"), 0), 0u) << face.errors[1];
    EXPECT_TRUE(face.log.empty());
    Handle([&] { session.Start({"korvane", town}); });
    EXPECT_EQ(face.Log(), "File opened : " + town + "\nSize : Y=3 X=7");
    EXPECT_EQ(face.errors.size(), 2u);
}

TEST_F(SessionTest, ANameThatIsNotUtf8IsKeptAndShownEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16";
#else
    const std::string path = dir.path().string() + "/bad\xFFname.bmp";
    const std::string shown = dir.path().string() + "/bad\\xFFname.bmp"; // as the CLI does
    Handle([&] { session.Start({"korvane", path}); });
    ASSERT_EQ(face.errors.size(), 1u);
    EXPECT_EQ(face.errors[0].rfind("Cannot open " + shown + ": No such file", 0), 0u)
        << face.errors[0];
    korvane::test::WriteFile(path, WhitePicture(7, 3));
    Handle([&] { session.Start({"korvane", path}); });
    EXPECT_EQ(face.Log(), "File opened : " + shown + "\nSize : Y=3 X=7");
    EXPECT_EQ(session.PicturePath(), path);
    EXPECT_EQ(face.watched, std::vector<std::string>{path});
#endif
}

// What a reload does once the watched picture's file has changed and settled.
TEST_F(SessionTest, ReloadReadsTheChangedPictureOrKeepsTheOneBefore) {
    struct Case {
        const char* name;
        std::optional<Bytes> bytes; // nothing: the file deleted
        bool reads;
        std::string error; // after the path, said once the reloads give up
        bool fifo = false; // a FIFO put in the file's place: it has no size, as if empty
    };
    std::vector<Case> cases = {
        {"a new picture", WhitePicture(3, 1), true, ""},
        {"empty for a moment", Bytes{}, false, ": the file is empty"},
        {"still bad", Bytes{'B', 'M', 1, 2, 3}, false, ": the file ends inside its headers"},
        {"deleted", std::nullopt, false, ": No such file or directory"},
    };
#ifndef _WIN32
    cases.push_back({"a FIFO", Bytes{}, false, ": the file is empty", true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face = FakeFace();
        const std::string path = Open("town.bmp", 2, 2);
        const std::string opened = face.Log();
        if (c.fifo) {
#ifndef _WIN32
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#endif
        } else if (c.bytes) {
            dir.Write("town.bmp", *c.bytes);
        } else {
            std::filesystem::remove(path);
        }
        face.redrawn.clear();
        EXPECT_EQ(session.Reload(), c.reads);
        if (c.reads) {
            EXPECT_EQ(face.Log(), opened + "\nFile opened : " + path + "\nSize : Y=1 X=3");
            EXPECT_EQ(session.Picture().Width(), 3);
            EXPECT_EQ(face.redrawn, std::vector<Shown>{Shown::Picture});
            continue;
        }
        EXPECT_EQ(face.Log(), opened); // nothing said while it may still be written
        session.ReloadFailed();
        // A line in the log and a note, never a box that would wait over the paint program.
        const std::string why = (c.bytes ? path : "Cannot open " + path) + c.error +
                                "; the picture read before is kept";
        EXPECT_TRUE(face.errors.empty());
        EXPECT_EQ(face.Log(), opened + "\nWarning : " + why);
        EXPECT_EQ(session.Note(), why);
        EXPECT_EQ(face.redrawn, std::vector<Shown>{Shown::Note});
        EXPECT_EQ(session.Picture().Width(), 2);
        EXPECT_EQ(session.PicturePath(), path);

        // The next change is read again, and the note is over.
        std::filesystem::remove(path); // a FIFO is not written through
        dir.Write("town.bmp", WhitePicture(4, 1));
        face.redrawn.clear();
        EXPECT_TRUE(session.Reload());
        EXPECT_EQ(session.Picture().Width(), 4);
        EXPECT_EQ(session.Note(), "");
        EXPECT_EQ(face.redrawn, (std::vector<Shown>{Shown::Note, Shown::Picture}));
    }
}

TEST_F(SessionTest, MissingTilesAreAWarningInTheLog) {
    // A tileset of two 1 × 1 tiles: no ground tile among them.
    const std::string tileset = dir.Write("tiny.png", WhiteSheet(2, 1));
    session.UseTileset({TilesetKind::File, tileset, {1, 1}});
    EXPECT_EQ(session.Tileset().file, tileset);
    Open("town.bmp", 2, 1);
    Save("town");
    EXPECT_EQ(face.log.back(),
              "Warning : " + korvane::render::Describe({24, 0, 0}, session.CurrentTileset()));
    EXPECT_EQ(face.Count("Warning : "), 1);

    // A tileset that cannot be cut is refused, and the one before stays.
    Handle([&] { session.UseTileset({TilesetKind::File, tileset, {3, 1}}); });
    EXPECT_EQ(face.errors.size(), 1u);
    EXPECT_EQ(session.CurrentTileset().Tile().width, 1);
}

TEST_F(SessionTest, ChoosingATilesetLogsItAndTheTilesItLacks) {
    const std::string tileset = dir.Write("tiny.png", WhiteSheet(2, 3));
    // Tiles 0 to 5 only: the 2 × 2 picture's ground, 24, is missing.
    Open("town.bmp", 2, 2);
    Save("town");
    face.log.clear();
    face.tilesets.push_back(TilesetChoice{TilesetKind::File, tileset, {1, 1}});
    session.ChooseTileset();
    EXPECT_EQ(face.Log(), "Tileset : " + tileset + ", 2 × 3 tiles of 1 × 1 pixels\nWarning : " +
                              korvane::render::Describe({24, 0, 0}, session.CurrentTileset()));
    EXPECT_EQ(face.redrawn.back(), Shown::Map);
    face.log.clear();
    face.tilesets.push_back(TilesetChoice{TilesetKind::Template, "", {1, 1}});
    session.ChooseTileset();
    EXPECT_EQ(face.Log(), "Tileset : the template, 16 × 16 tiles of 16 × 16 pixels");
    session.ChooseTileset(); // cancelled: nothing said
    EXPECT_EQ(face.log.size(), 1u);
}

TEST_F(SessionTest, TheTilesetDialogOpensOnTheChoiceInUse) {
    const std::string tileset = dir.Write("tiny.png", WhiteSheet(2, 3));
    face.tilesets = {TilesetChoice{TilesetKind::File, tileset, {1, 1}},
                     TilesetChoice{TilesetKind::Numbered, "", {16, 16}}, std::nullopt};
    for (int i = 0; i < 3; ++i) session.ChooseTileset();
    ASSERT_EQ(face.tilesetsAsked.size(), 3u);
    const auto expect = [](const TilesetChoice& asked, TilesetKind kind, const std::string& file,
                           int tile) {
        EXPECT_EQ(asked.kind, kind);
        EXPECT_EQ(asked.file, file);
        EXPECT_EQ(asked.tile.width, tile);
        EXPECT_EQ(asked.tile.height, tile);
    };
    expect(face.tilesetsAsked[0], TilesetKind::Template, "", 16);
    expect(face.tilesetsAsked[1], TilesetKind::File, tileset, 1);
    expect(face.tilesetsAsked[2], TilesetKind::Numbered, "", 16);
}

// A choice refused is asked again as it was typed; the tileset in use stays meanwhile.
TEST_F(SessionTest, TheTilesetDialogKeepsARefusedChoice) {
    const std::string tileset = dir.Write("tiny.png", WhiteSheet(2, 3));
    const TilesetChoice uncut{TilesetKind::File, tileset, {3, 1}};
    const TilesetChoice missing{TilesetKind::File, Path("none.png"), {8, 4}};
    face.tilesets = {uncut, missing, std::nullopt};
    session.ChooseTileset();
    ASSERT_EQ(face.tilesetsAsked.size(), 3u);
    EXPECT_EQ(face.tilesetsAsked[1].file, tileset);
    EXPECT_EQ(face.tilesetsAsked[1].tile.width, 3);
    EXPECT_EQ(face.tilesetsAsked[2].file, Path("none.png"));
    EXPECT_EQ(face.tilesetsAsked[2].tile.width, 8);
    EXPECT_EQ(face.tilesetsAsked[2].tile.height, 4);
    EXPECT_EQ(face.errors.size(), 2u);
    EXPECT_EQ(session.Tileset().kind, TilesetKind::Template);
    EXPECT_TRUE(face.log.empty());

    // Put right, it is taken; the dialog opens on it the next time.
    face.tilesets = {uncut, TilesetChoice{TilesetKind::File, tileset, {1, 1}}};
    session.ChooseTileset();
    EXPECT_EQ(session.Tileset().file, tileset);
    EXPECT_EQ(session.CurrentTileset().Tile().width, 1);
    EXPECT_EQ(face.errors.size(), 3u);
    session.ChooseTileset(); // cancelled
    EXPECT_EQ(face.tilesetsAsked.back().tile.width, 1);
}

TEST_F(SessionTest, TheNumberedTilesetIsLoggedAndExportedBesideTheMap) {
    session.UseTileset({TilesetKind::Numbered, "", {16, 16}});
    EXPECT_EQ(&session.CurrentTileset(), &korvane::render::NumberedTileset());
    EXPECT_EQ(face.Log(), "Tileset : the numbered template, 16 × 16 tiles of 16 × 16 pixels");
    Open("town.bmp", 2, 2);
    Save("town");
    Export("town.tmx");
    EXPECT_NE(Text(ReadFile(Path("town.tmx"))).find("source=\"korvane-tileset-numbered.png\""),
              std::string::npos);
    EXPECT_EQ(ReadFile(Path("korvane-tileset-numbered.png")), korvane::render::NumberedSheetPng());
    EXPECT_FALSE(Exists("korvane-tileset.png"));

    face.log.clear();
    session.UseTileset({TilesetKind::Template, "", {16, 16}});
    EXPECT_EQ(&session.CurrentTileset(), &korvane::render::TemplateTileset());
    EXPECT_EQ(face.Log(), "Tileset : the template, 16 × 16 tiles of 16 × 16 pixels");
}

TEST_F(SessionTest, ExportBeforeAnySaveIsAnError) {
    Open("town.bmp", 2, 2);
    face.asked.clear();
    Handle([&] { session.ExportToTiled(); });
    EXPECT_EQ(face.errors, std::vector<std::string>{"Nothing has been saved yet."});
    EXPECT_TRUE(face.asked.empty());
}

struct ExportCase {
    const char* name;
    const char* typed;
    TiledFormat filter;
    const char* written;
};

class ExportWrites : public SessionTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportWrites, TheLastSaveAndTheTemplateOnce) {
    const ExportCase& c = GetParam();
    Open("town.bmp", 3, 2);
    Save("town");
    Open("town.bmp", 5, 5); // after the save: the export keeps to what was saved
    Export(c.typed, c.filter);
    EXPECT_EQ(Offered(), Normal(Path("town.tmx")));
    EXPECT_EQ(face.log.back(), "File exported : " + Path(c.written));
    const std::string text = Text(ReadFile(Path(c.written)));
    const bool tmx = std::string(c.written).ends_with(".tmx");
    EXPECT_NE(text.find(tmx ? "width=\"3\"" : "\"width\":3"), std::string::npos);
    EXPECT_NE(text.find("korvane-tileset.png"), std::string::npos);
    if (tmx) {
        EXPECT_NE(text.find("25,25,25,\n25,25,25"), std::string::npos);
    }
    // The template goes beside the map, once.
    EXPECT_TRUE(Exists("korvane-tileset.png"));
    EXPECT_EQ(face.Count("File saved : " + Path("korvane-tileset.png")), 1);
    Export("again.tmx");
    EXPECT_EQ(face.Count("korvane-tileset.png"), 1);
    EXPECT_EQ(face.log.back(), "File exported : " + Path("again.tmx"));
}

INSTANTIATE_TEST_SUITE_P(
    Session, ExportWrites,
    ::testing::Values(ExportCase{"Tmx", "town.tmx", TiledFormat::Tmx, "town.tmx"},
                      ExportCase{"TmjByName", "town.tmj", TiledFormat::Tmx, "town.tmj"},
                      ExportCase{"TmjByFilter", "town", TiledFormat::Tmj, "town.tmj"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ExportRefersToTheTilesetChosen) {
    const std::string tileset = dir.Write("art/tiles.png", WhiteSheet(32, 16));
    session.UseTileset({TilesetKind::File, tileset, {8, 8}});
    Open("town.bmp", 2, 2);
    Save("town");
    Export("town.tmx");
    const std::string text = Text(ReadFile(Path("town.tmx")));
    EXPECT_NE(text.find("source=\"art/tiles.png\""), std::string::npos);
    EXPECT_NE(text.find("tilewidth=\"8\""), std::string::npos);
    EXPECT_FALSE(Exists("korvane-tileset.png"));
}

// The Tiled map and the template it refers to are written both or neither.
TEST_F(SessionTest, ExportWritesTheMapAndTheTemplateTogether) {
    Open("town.bmp", 2, 2);
    Save("town");
    // The template cannot be written: no map is.
    std::filesystem::create_directory(Path("korvane-tileset.png"));
    Handle([&] { Export("town.tmx"); });
    EXPECT_EQ(face.errors.size(), 1u);
    EXPECT_FALSE(Exists("town.tmx"));
    std::filesystem::remove(Path("korvane-tileset.png"));
#ifndef _WIN32
    // The map cannot be written (a dangling link): the template is not either.
    std::filesystem::create_symlink(Path("nowhere"), Path("town.tmx"));
    Handle([&] { Export("town.tmx"); });
    EXPECT_EQ(face.errors.size(), 2u);
    EXPECT_FALSE(Exists("korvane-tileset.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("town.tmx")));
#endif
    for (const std::string& name : dir.Entries()) EXPECT_NE(name.rfind(".kv", 0), 0u) << name;
}

// A template the user painted is their tileset now: kept, said once and referred to with
// its own size; one that is no tileset is refused as a tileset would be.
TEST_F(SessionTest, ExportKeepsATemplateTheUserPainted) {
    Open("town.bmp", 3, 2);
    Save("town");
    const std::string shared = Path("korvane-tileset.png");
    const std::string line = shared + " is not the template; the map refers to it as it is";
    const auto exportTo = [&](const char* name) {
        face.log.clear();
        Handle([&] { Export(name); });
        return Text(ReadFile(Path(name)));
    };

    korvane::png::Image sheet = korvane::render::TemplateTileset().Picture();
    for (std::size_t i = 0; i < sheet.pixels.size(); i += 4) sheet.pixels[i] ^= 0xFF;
    const Bytes painted = korvane::png::Encode(sheet);
    dir.Write("korvane-tileset.png", painted);
    std::string map = exportTo("town.tmx");
    EXPECT_EQ(ReadFile(shared), painted);
    EXPECT_EQ(face.Log(), line + "\nFile exported : " + Path("town.tmx"));
    EXPECT_NE(map.find("source=\"korvane-tileset.png\" width=\"256\""), std::string::npos);

    dir.Write("korvane-tileset.png", WhiteSheet(32, 16));
    map = exportTo("town.tmj");
    EXPECT_EQ(ReadFile(shared), WhiteSheet(32, 16));
    EXPECT_EQ(face.Log(), line + "\nWarning : " + shared +
                              " has no tile 24 (first used at (0, 0)): the Tiled maps refer to a "
                              "tile that is not there\nFile exported : " +
                              Path("town.tmj"));
    EXPECT_NE(map.find("\"imagewidth\":32"), std::string::npos);
    EXPECT_NE(map.find("\"tilecount\":2"), std::string::npos);

    // The template's pixels in other bytes are the template, written again.
    dir.Write("korvane-tileset.png",
              korvane::png::Encode(korvane::render::TemplateTileset().Picture()));
    exportTo("again.tmx");
    EXPECT_EQ(ReadFile(shared), korvane::render::TemplateSheetPng());
    EXPECT_EQ(face.Log(), "File saved : " + shared + "\nFile exported : " + Path("again.tmx"));

    const Bytes odd = korvane::png::Encode(korvane::png::MakeRgba(20, 20));
    dir.Write("korvane-tileset.png", odd);
    exportTo("odd.tmx");
    EXPECT_EQ(face.errors, std::vector<std::string>{shared + " is 20 × 20 pixels, not a multiple "
                                                             "of the tile size 16 × 16."});
    EXPECT_EQ(ReadFile(shared), odd);
    EXPECT_FALSE(Exists("odd.tmx"));
}

class ExportRefusals : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

// The Tiled map or the template beside it onto the picture or the tileset: refused.
TEST_P(ExportRefusals, RefuseThePictureTheTilesetAndOneFileTwice) {
    const RefusalCase& c = GetParam();
    const std::string target = c.target;
    WriteTiles(target == "tileset");
    if (target == "template") dir.Write("korvane-tileset.png", korvane::render::TemplateSheetPng());
    dir.Write(c.picture, WhitePicture(2, 2));
    session.OpenPicture(Path(c.picture));
    Save("town");
    ASSERT_TRUE(session.SavedMap());
    if (*c.link)
        Link(target == "tileset"    ? "tiles.png"
             : target == "template" ? "korvane-tileset.png"
                                    : c.picture,
             c.link);
    const Untouched before = Before(c.picture);
    Handle([&] { Export(c.typed); });
    std::string refused = c.refused;
    for (std::size_t at; (at = refused.find('@')) != std::string::npos;)
        refused.replace(at, 1, (dir.path() / "").string());
    EXPECT_EQ(face.errors, std::vector<std::string>{Path(c.file) + refused});
    ExpectUntouched(before);
}

INSTANTIATE_TEST_SUITE_P(
    Session, ExportRefusals,
    ::testing::Values(RefusalCase{"TheTemplatesNameIsThePictures", "korvane-tileset.png", "", "",
                                  "town.tmx", "korvane-tileset.png", " is the picture itself."},
                      RefusalCase{"TheTemplatesNameLinksToThePicture", "town.bmp",
                                  "korvane-tileset.png", "picture", "town.tmx",
                                  "korvane-tileset.png", " is the picture itself."},
                      RefusalCase{"TheMapsNameLinksToThePicture", "town.bmp", "link.tmx", "picture",
                                  "link.tmx", "link.tmx", " is the picture itself."},
                      RefusalCase{"TheMapsNameLinksToTheTileset", "town.bmp", "link.tmx", "tileset",
                                  "link", "link.tmx", " is the tileset."},
                      RefusalCase{"TheMapsNameLinksToTheTemplate", "town.bmp", "link.tmx",
                                  "template", "link.tmx", "link.tmx",
                                  " and @korvane-tileset.png are one file."}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4 × 4 picture whose lime cell (1, 1) lies in no lime block's rectangle: no rule
// writes it, so it keeps whatever tile an earlier save left there.
Bytes KeepingPicture() {
    std::vector<std::uint32_t> pixels(16, 0xFFFFFF);
    pixels[0] = pixels[1] = pixels[5] = 0x00FF00;
    return Picture(4, 4, pixels);
}

// What korvane-convert --seed seed [--tmx] makes of picture (bytes) named name, in a
// folder of its own: the map, and the Tiled map when tmx.
struct Converted {
    Bytes map, tiled;
};
Converted ConvertedByTheCommandLine(const Bytes& picture, const std::string& name,
                                    std::uint32_t seed, bool tmx,
                                    korvane::Variants variants = korvane::Variants::Scan) {
    korvane::test::TempDir other;
    const std::string input = other.Write(name, picture);
    korvane::ConvertRequest request;
    request.inputs = {input};
    request.seed = seed;
    request.variants = variants;
    request.tmx = tmx;
    request.quiet = true;
    std::ostringstream out, err;
    EXPECT_EQ(korvane::Convert(request, out, err), 0) << err.str();
    const std::string stem = std::filesystem::path(name).stem().string();
    return {ReadFile(other.Path(stem + ".bin")),
            tmx ? ReadFile(other.Path(stem + ".tmx")) : Bytes{}};
}

TEST_F(SessionTest, SaveOnChangeSavesAtOnceAndAfterEachChangeAsKorvaneConvertAtOneSeed) {
    const std::string path = Open("town.bmp", 4, 4);
    Save("town");
    Export("town.tmx");
    dir.Write("town.bmp", KeepingPicture());
    ASSERT_TRUE(session.Reload());
    const std::size_t asked = face.asked.size();
    session.StartLive(); // to the last target, with the clock's seed
    ASSERT_TRUE(session.Live());
    EXPECT_EQ(face.asked.size(), asked); // no dialog: the target is the last one chosen
    const std::uint32_t seed = session.SavedMap()->seed;
    // Each live save starts from the map state's start: the tile an earlier save left in
    // the cell no rule writes is not kept.
    Converted expected = ConvertedByTheCommandLine(KeepingPicture(), "town.bmp", seed, true);
    EXPECT_EQ(ReadFile(Path("town.bin")), expected.map);
    EXPECT_EQ(ReadFile(Path("town.tmx")), expected.tiled);
    EXPECT_EQ(session.SeedWords(), "Seed " + std::to_string(seed) + ": korvane-convert --seed " +
                                       std::to_string(seed) + " makes this map");

    const Bytes next = Picture(4, 4, std::vector<std::uint32_t>(16, 0x000000));
    dir.Write("town.bmp", next);
    face.log.clear();
    ASSERT_TRUE(session.Reload());
    EXPECT_EQ(face.asked.size(), asked);
    expected = ConvertedByTheCommandLine(next, "town.bmp", seed, true);
    EXPECT_EQ(ReadFile(Path("town.bin")), expected.map);
    EXPECT_EQ(ReadFile(Path("town.tmx")), expected.tiled);
    EXPECT_EQ(session.SavedMap()->seed, seed); // one seed the whole time it is on
    EXPECT_EQ(face.Log(), "File opened : " + path + "\nSize : Y=4 X=4\nFile saved : " +
                              Path("town.bin") + "\nFile exported : " + Path("town.tmx"));
    EXPECT_FALSE(session.Stale());
    EXPECT_TRUE(face.errors.empty());

    session.StopLive();
    dir.Write("town.bmp", KeepingPicture());
    ASSERT_TRUE(session.Reload());
    EXPECT_EQ(ReadFile(Path("town.bin")), expected.map); // off: nothing saved
    EXPECT_TRUE(session.Stale());
}

// The map file is on disk when the map is redrawn; the Tiled map is written only once the
// redraw is done, and is always of the map file on disk.
TEST_F(SessionTest, ALiveSaveRedrawsTheMapBeforeItWritesTheTiledMap) {
    Open("town.bmp", 4, 4);
    Save("town");
    Export("town.tmx");
    face.holdAfterRedraw = true;
    Converted expected;
    Bytes tiledBefore;
    int mapsRedrawn = 0;
    face.onRedraw = [&](Shown what) {
        if (what != Shown::Map) return;
        ++mapsRedrawn;
        EXPECT_EQ(ReadFile(Path("town.bin")), expected.map);
        EXPECT_EQ(ReadFile(Path("town.tmx")), tiledBefore);
    };
    // Turned on, then a change.
    for (const Bytes& picture : {KeepingPicture(), WhitePicture(3, 2)}) {
        dir.Write("town.bmp", picture);
        expected = ConvertedByTheCommandLine(picture, "town.bmp", 7, true);
        tiledBefore = ReadFile(Path("town.tmx"));
        ASSERT_NE(tiledBefore, expected.tiled);
        if (session.Live()) ASSERT_TRUE(session.Reload());
        else {
            ASSERT_TRUE(session.Reload());
            session.StartLive(7);
        }
        ASSERT_EQ(face.afterRedraw.size(), 1u);
        EXPECT_EQ(ReadFile(Path("town.tmx")), tiledBefore);
        face.log.clear();
        face.afterRedraw.front()();
        face.afterRedraw.clear();
        EXPECT_EQ(ReadFile(Path("town.tmx")), expected.tiled);
        EXPECT_EQ(face.Log(), "File exported : " + Path("town.tmx"));
    }
    EXPECT_EQ(mapsRedrawn, 2);

    // Two changes before the first Tiled map is written: the one written is the second's,
    // the map file's on disk, and only once.
    face.onRedraw = nullptr;
    const Bytes first = Picture(4, 4, std::vector<std::uint32_t>(16, 0x000000));
    const Bytes second = KeepingPicture();
    dir.Write("town.bmp", first);
    ASSERT_TRUE(session.Reload());
    dir.Write("town.bmp", second);
    ASSERT_TRUE(session.Reload());
    ASSERT_EQ(face.afterRedraw.size(), 2u);
    expected = ConvertedByTheCommandLine(second, "town.bmp", 7, true);
    face.log.clear();
    face.afterRedraw[0]();
    EXPECT_EQ(ReadFile(Path("town.bin")), expected.map);
    EXPECT_EQ(ReadFile(Path("town.tmx")), expected.tiled);
    face.afterRedraw[1]();
    EXPECT_EQ(face.Log(), "File exported : " + Path("town.tmx"));
    EXPECT_TRUE(face.errors.empty());

    // Turned off before the redraw is done: the Tiled map is written then.
    face.afterRedraw.clear();
    dir.Write("town.bmp", first);
    ASSERT_TRUE(session.Reload());
    session.StopLive();
    EXPECT_EQ(ReadFile(Path("town.tmx")),
              ConvertedByTheCommandLine(first, "town.bmp", 7, true).tiled);

    // The window closed before the redraw is done: likewise.
    session.StartLive(7);
    face.afterRedraw.clear();
    dir.Write("town.bmp", second);
    ASSERT_TRUE(session.Reload());
    session.Close();
    EXPECT_EQ(ReadFile(Path("town.tmx")),
              ConvertedByTheCommandLine(second, "town.bmp", 7, true).tiled);
}

// Written after the redraw, the Tiled map that fails is said as a live save's failure.
TEST_F(SessionTest, ALaterTiledMapThatFailsIsAWarningAndTheNextChangeTriesAgain) {
    Open("town.bmp", 2, 2);
    Save("town");
    Export("town.tmx");
    session.StartLive(7);
    face.holdAfterRedraw = true;
    dir.Write("town.bmp", WhitePicture(3, 1));
    ASSERT_TRUE(session.Reload());
    ASSERT_EQ(face.afterRedraw.size(), 1u);
    std::filesystem::remove(Path("town.tmx"));
    std::filesystem::create_directory(Path("town.tmx"));
    face.log.clear();
    face.redrawn.clear();
    face.afterRedraw.front()();
    face.afterRedraw.clear();
    EXPECT_TRUE(face.errors.empty());
    ASSERT_EQ(face.Count("Warning : "), 1) << face.Log();
    EXPECT_EQ(face.Log().rfind("Warning : Cannot write " + Path("town.tmx") + ": ", 0), 0u)
        << face.Log();
    EXPECT_EQ(face.redrawn, std::vector<Shown>{Shown::Map});
    EXPECT_NE(
        session.SeedWords().find("; the save on change failed: Cannot write " + Path("town.tmx")),
        std::string::npos)
        << session.SeedWords();
    EXPECT_EQ(ReadFile(Path("town.bin")),
              ConvertedByTheCommandLine(WhitePicture(3, 1), "town.bmp", 7, false).map);

    std::filesystem::remove(Path("town.tmx"));
    dir.Write("town.bmp", WhitePicture(1, 3));
    ASSERT_TRUE(session.Reload());
    ASSERT_EQ(face.afterRedraw.size(), 1u);
    face.afterRedraw.front()();
    EXPECT_EQ(ReadFile(Path("town.tmx")),
              ConvertedByTheCommandLine(WhitePicture(1, 3), "town.bmp", 7, true).tiled);
    EXPECT_EQ(session.SeedWords(), "Seed 7: korvane-convert --seed 7 makes this map");
}

TEST_F(SessionTest, SaveOnChangeAsksForATargetOnceWhenThePictureHasNone) {
    Open("town.bmp", 2, 2);
    face.paths.push_back(PathAnswer{Path("live")});
    session.StartLive(7);
    ASSERT_EQ(face.asked.size(), 2u);
    EXPECT_EQ(face.asked.back().kind, Ask::Save);
    EXPECT_EQ(Offered(), Normal(Path("town.bin")));
    EXPECT_EQ(ReadFile(Path("live.bin")),
              ConvertedByTheCommandLine(WhitePicture(2, 2), "town.bmp", 7, false).map);
    dir.Write("town.bmp", WhitePicture(3, 1));
    ASSERT_TRUE(session.Reload());
    EXPECT_EQ(face.asked.size(), 2u);
    EXPECT_EQ(ReadFile(Path("live.bin")),
              ConvertedByTheCommandLine(WhitePicture(3, 1), "town.bmp", 7, false).map);

    // Cancelled, it stays off; another picture turns it off.
    Open("other.bmp", 2, 2);
    EXPECT_FALSE(session.Live());
    session.StartLive();
    EXPECT_FALSE(session.Live());
}

TEST_F(SessionTest, AFailedLiveSaveIsAWarningAndTheNextChangeTriesAgain) {
    Open("town.bmp", 2, 2);
    Save("town");
    session.StartLive(7);
    std::filesystem::remove(Path("town.bin"));
    std::filesystem::create_directory(Path("town.bin"));
    dir.Write("town.bmp", WhitePicture(3, 1));
    face.log.clear();
    ASSERT_TRUE(session.Reload()); // the picture is read; its save failed
    EXPECT_TRUE(face.errors.empty());
    ASSERT_EQ(face.Count("Warning : "), 1) << face.Log();
    EXPECT_NE(face.Log().find("Warning : Cannot write " + Path("town.bin") + ": "),
              std::string::npos)
        << face.Log();
    EXPECT_NE(
        session.SeedWords().find("; the save on change failed: Cannot write " + Path("town.bin")),
        std::string::npos)
        << session.SeedWords();
    EXPECT_TRUE(session.Live());
    // The map shown is the one before the change: stale, as with the save on change off.
    EXPECT_TRUE(session.Stale());
    EXPECT_NE(session.SeedWords().find(std::string("; ") + korvane::app::StaleWords),
              std::string::npos)
        << session.SeedWords();

    std::filesystem::remove(Path("town.bin"));
    ASSERT_TRUE(session.Reload());
    EXPECT_EQ(ReadFile(Path("town.bin")),
              ConvertedByTheCommandLine(WhitePicture(3, 1), "town.bmp", 7, false).map);
    EXPECT_EQ(session.SeedWords(), "Seed 7: korvane-convert --seed 7 makes this map");
    EXPECT_FALSE(session.Stale());
}

TEST_F(SessionTest, StartLiveSavesToTheProposedNameAtTheSeedGiven) {
    const std::string town = dir.Write("town.bmp", KeepingPicture());
    session.Start({"korvane", town}, true, "42");
    EXPECT_TRUE(session.Live());
    EXPECT_TRUE(face.asked.empty());
    EXPECT_EQ(ReadFile(Path("town.bin")),
              ConvertedByTheCommandLine(KeepingPicture(), "town.bmp", 42, false).map);

    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> seed;
        std::string error;
    };
    const std::string self = dir.Write("pic.bin", WhitePicture(2, 2));
    const std::vector<Case> cases = {
        {{"korvane", self}, std::nullopt, self + " is the picture itself."},
        {{"korvane", town},
         "4294967296",
         "bad seed '4294967296': give a whole number from 0 to 4294967295."},
        {{"korvane"},
         std::nullopt,
         "Usage: korvane --live [--seed N] [--variants scan|local] PICTURE."},
    };
    for (const Case& c : cases) {
        face = FakeFace();
        korvane::app::Session other(face);
        other.Guarded([&] { other.Start(c.arguments, true, c.seed); });
        EXPECT_EQ(face.errors, std::vector<std::string>{c.error});
        EXPECT_FALSE(other.Live());
    }
}

// A lime block, then red frames: in scan order the lime's draw moves every frame.
Bytes LimeAndFrames() {
    std::vector<std::uint32_t> pixels(8 * 4, 0xFFFFFFu);
    for (int y = 0; y < 3; ++y)
        for (int x = 4; x < 7; ++x) pixels[static_cast<std::size_t>(y * 8 + x)] = 0xFF0000u;
    pixels[0] = pixels[1] = 0x00FF00u;
    return Picture(8, 4, pixels);
}

TEST_F(SessionTest, LocalVariantsAreWhatSavesAndTheSaveOnChangeUseAndTheSeedWordsSay) {
    const std::string town = dir.Write("town.bmp", LimeAndFrames());
    session.Start({"korvane", town}, true, "42", "local");
    ASSERT_TRUE(session.Live());
    EXPECT_EQ(session.VariantsMode(), korvane::Variants::Local);
    const Bytes local =
        ConvertedByTheCommandLine(LimeAndFrames(), "town.bmp", 42, false, korvane::Variants::Local)
            .map;
    EXPECT_EQ(ReadFile(Path("town.bin")), local);
    EXPECT_NE(local, ConvertedByTheCommandLine(LimeAndFrames(), "town.bmp", 42, false).map);
    EXPECT_EQ(session.SeedWords(),
              "Seed 42, local variants: korvane-convert --seed 42 --variants local makes this map");
    Export("town.tmx");
    EXPECT_NE(Text(ReadFile(Path("town.tmx"))).find("name=\"variants\" value=\"local\""),
              std::string::npos);
    session.StopLive();
    dir.Write("town.bmp", KeepingPicture());
    ASSERT_TRUE(session.Reload());
    face.log.clear();
    Export("again.tmx");
    EXPECT_EQ(face.log.front(), "The map exported is the one saved to " + Path("town.bin") +
                                    " with seed 42 and local variants; the picture changed "
                                    "after this save");
    dir.Write("town.bmp", LimeAndFrames());
    ASSERT_TRUE(session.Reload());

    // Back to scan: the next save is korvane-convert's default again.
    session.SetVariants(korvane::Variants::Scan);
    Save("plain");
    const std::string seed = std::to_string(session.SavedMap()->seed);
    EXPECT_EQ(
        ReadFile(Path("plain.bin")),
        ConvertedByTheCommandLine(LimeAndFrames(), "town.bmp", session.SavedMap()->seed, false)
            .map);
    EXPECT_EQ(session.SeedWords(),
              "Seed " + seed + ": korvane-convert --seed " + seed + " makes this map");

    face = FakeFace();
    korvane::app::Session other(face);
    other.Guarded([&] { other.Start({"korvane", town}, true, std::nullopt, "sideways"); });
    EXPECT_EQ(face.errors,
              std::vector<std::string>{"bad variants 'sideways': give scan or local."});
    EXPECT_FALSE(other.Live());
}

TEST_F(SessionTest, TheSeedSaysWhetherKorvaneConvertMakesTheMapAndAStaleMapSaysSo) {
    Open("town.bmp", 4, 4);
    Save("town");
    const std::string first = std::to_string(session.SavedMap()->seed);
    EXPECT_EQ(session.SeedWords(),
              "Seed " + first + ": korvane-convert --seed " + first + " makes this map");
    EXPECT_FALSE(session.Stale());

    dir.Write("town.bmp", KeepingPicture());
    ASSERT_TRUE(session.Reload());
    EXPECT_TRUE(session.Stale());
    EXPECT_EQ(session.SeedWords(), "Seed " + first + ": korvane-convert --seed " + first +
                                       " makes this map; the picture changed after this save");
    face.log.clear();
    Export("town.tmx");
    EXPECT_EQ(face.log.front(), "The map exported is the one saved to " + Path("town.bin") +
                                    " with seed " + first +
                                    "; the picture changed after this save");

    // The save keeps the tile the first left in the cell no rule writes.
    Save("");
    const std::string second = std::to_string(session.SavedMap()->seed);
    EXPECT_FALSE(session.Stale());
    EXPECT_EQ(session.SeedWords(),
              "Seed " + second + ": 1 cell holds a tile kept from earlier saves");
    EXPECT_NE(ReadFile(Path("town.bin")), ConvertedByTheCommandLine(KeepingPicture(), "town.bmp",
                                                                    session.SavedMap()->seed, false)
                                              .map);

    // Another picture shows no map of this one's.
    Open("other.bmp", 2, 2);
    EXPECT_EQ(session.ShownMap(), nullptr);
    EXPECT_EQ(session.SeedWords(), "Not saved yet");
    EXPECT_FALSE(session.Stale());
    face.log.clear();
    Export("other.tmx");
    EXPECT_EQ(face.log.front(), "The map exported is the one saved to " + Path("town.bin") +
                                    " with seed " + second + "; it was saved from town.bmp");
}

} // namespace
