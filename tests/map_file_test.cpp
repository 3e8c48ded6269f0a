/*
 * Tests saving a map to a binary file and the atomic, all-or-nothing file replacement beneath it.
 * SaveToBinary packs height, width and the tile rows into bytes and writes them through
 * WriteFileAtomic. FileTransaction stages several files and makes them visible together on Commit.
 * SetSaveTestHooks injects failures, write limits, stop points and the temporary-file mode into
 * that path, and SaveTest clears the hooks after each test. Most cases run once with an unnamed
 * temporary and once with a named one, and afterwards check file contents, inodes, modes and the
 * folder listing.
 */
#include "grid_util.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "save_signals.hpp"

#include "temp_dir.hpp"
#include "test_util.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture for tests that write files: a fresh temporary folder per test and a sink that records
// every logged line in log_.
class SaveTest : public MapTest {
  protected:
    // Hooks are process-wide, so they are reset here; otherwise a failure hook set by one test
    // would reach the next.
    ~SaveTest() override { SetSaveTestHooks({}); }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    std::vector<std::string> Entries() const { return dir_.Entries(); }

    TempDir dir_;
    std::vector<std::string> log_;
    // Passed to SaveToBinary, so tests can assert that exactly one "File saved" line, or none, was
    // logged.
    LogSink log_sink_ = [this](const std::string& line) { log_.push_back(line); };
};

// Only the extension of the last path element is replaced, and a missing one is added: "x.tar.gz"
// becomes "x.tar.bin", and the dots in "a.b\\town" and "maps.v2/town" sit in a folder name, so
// ".bin" is appended. A trailing dot gives "town.bin", and an empty name gives just ".bin".
TEST(TargetPath, ReplacesTheExtensionOfTheLastPathElement) {
    const std::pair<const char*, const char*> cases[] = {
        {"town", "town.bin"},
        {"town.map", "town.bin"},
        {"town.bin", "town.bin"},
        {"a.b\\town", "a.b\\town.bin"},
        {"x.tar.gz", "x.tar.bin"},
        {"maps.v2/town", "maps.v2/town.bin"},
        {"maps.v2/town.bmp", "maps.v2/town.bin"},
        {"c:town", "c:town.bin"},
        {"town.", "town.bin"},
        {"", ".bin"},
    };
    // The chosen name is streamed with each failure so a broken case can be identified.
    for (const auto& [chosen, target] : cases) EXPECT_EQ(TargetPath(chosen), target) << chosen;
}

TEST_F(MapTest, MapBytesArePackedRowsAfterHeightAndWidth) {
    MapWidth = 3;
    MapHeight = 2;
    // Cells beyond the 3×2 map are filled too, so the expected bytes prove that only cells inside
    // the map are packed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(10 * y + x);
    // Height comes first, then width, then rows top to bottom: 2, 3, then 0 1 2 and 10 11 12.
    EXPECT_EQ(MapBytes(), (Bytes{2, 3, 0, 1, 2, 10, 11, 12}));
    MapWidth = 0;
    // With a width of zero there are no tile bytes, but both size bytes are still written.
    EXPECT_EQ(MapBytes(), (Bytes{2, 0}));
}

TEST_F(MapTest, SnapshotHoldsTheTilesInUseAndWhereTheyCameFrom) {
    MapWidth = 3;
    MapHeight = 2;
    // As above, cells outside the map hold values, which must not appear in the snapshot.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(10 * y + x);
    // The seed and the picture name are carried through unchanged alongside the tiles.
    const MapSnapshot snapshot = TakeSnapshot(42, "town.bmp");
    EXPECT_EQ(snapshot.width, 3);
    EXPECT_EQ(snapshot.height, 2);
    EXPECT_EQ(snapshot.tiles, (Bytes{0, 1, 2, 10, 11, 12}));
    // Tiles are row-major, so At(2, 1) is index 1 × 3 + 2 = 5, which holds 12.
    EXPECT_EQ(snapshot.At(2, 1), 12);
    EXPECT_EQ(snapshot.seed, 42u);
    EXPECT_EQ(snapshot.pictureName, "town.bmp");
}

TEST_F(SaveTest, AllWhiteThreeByTwoMapGivesEightBytes) {
    TestPicture picture(3, 2, 255, 255, 255);
    MapWidth = 3;
    MapHeight = 2;
    // The returned target is the chosen name with ".bin" added, inside the same folder.
    EXPECT_EQ(SaveToBinary(Path("small"), picture.View(), log_sink_).target, Path("small.bin"));
    // A white 3×2 picture is expected to give tile 24 in all six cells, after the size bytes 2 and
    // 3.
    EXPECT_EQ(ReadFile(Path("small.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
    EXPECT_EQ(log_, std::vector<std::string>{"File saved : " + Path("small.bin")});
    // Only the target remains in the folder, so no temporary file is left behind.
    EXPECT_EQ(Entries(), std::vector<std::string>{"small.bin"});
}

TEST_F(SaveTest, FileSizeFollowsTheMapSize) {
    TestPicture picture(64, 48, 0, 0, 255);
    // A zero width or height must still give a two-byte file holding just the sizes.
    const std::pair<int, int> sizes[] = {{64, 48}, {0, 48}, {64, 0}};
    for (auto [w, h] : sizes) {
        MapWidth = static_cast<std::uint8_t>(w);
        MapHeight = static_cast<std::uint8_t>(h);
        // The seed passed in is returned in the result.
        EXPECT_EQ(SaveToBinary(Path("town.map"), picture.View(), log_sink_, 7).seed, 7u);
        const Bytes bytes = ReadFile(Path("town.bin"));
        // For 64×48 that is 2 + 3072 = 3074 bytes, and for either zero size it is 2.
        ASSERT_EQ(bytes.size(), 2u + static_cast<std::size_t>(w) * h);
        EXPECT_EQ(bytes[0], h);
        EXPECT_EQ(bytes[1], w);
        // Written row by row from the grid, the file is still the packed rows.
        Bytes packed{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w)};
        // The snapshot packs the same tiles independently, so it serves as the expected body.
        const Bytes tiles = TakeSnapshot(7, "").tiles;
        packed.insert(packed.end(), tiles.begin(), tiles.end());
        EXPECT_EQ(bytes, packed);
    }
}

// Builds 3000 pieces of sizes 0, 1, 2, 3 repeating, so 750 are empty and the whole is 750 × 6 =
// 4500 bytes.
TEST_F(SaveTest, BytesInPiecesAreWrittenInOrderHoweverManyThereAre) {
    // More pieces than one writev takes, empty ones among them.
    std::vector<Bytes> parts;
    Bytes whole;
    for (int i = 0; i < 3000; ++i) {
        // Each piece repeats its own index byte, so any reordering or skipped piece changes the
        // result.
        parts.emplace_back(static_cast<std::size_t>(i % 4), static_cast<std::uint8_t>(i));
        whole.insert(whole.end(), parts.back().begin(), parts.back().end());
    }
    // Spans view parts, which must outlive the writes below.
    const std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
    // Whole writes, then writes cut short inside a piece and across several.
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1500}}) {
        // A limit of 0 leaves writes whole; 1 and 7 cut inside pieces, and 1500 cuts across many
        // pieces.
        SetSaveTestHooks({.writeLimit = limit});
        // The same path is overwritten on each pass, so each result must match the whole.
        WriteFileAtomic(Path("pieces.bin"), pieces);
        EXPECT_EQ(ReadFile(Path("pieces.bin")), whole) << "at most " << limit << " bytes a write";
    }
}

TEST_F(SaveTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
    // An existing file of a different size and content makes sure the old bytes are fully replaced
    // rather than partly kept.
    WriteFile(Path("town.bin"), Bytes(100, 0xEE));
    ::chmod(Path("town.bin").c_str(), 0640);
    TestPicture picture(2, 1, 0, 0, 255);
    MapWidth = 2;
    MapHeight = 1;
    SaveToBinary(Path("town"), picture.View(), log_sink_);
    // The 2×1 blue picture is expected to map to tile 10 in both cells.
    EXPECT_EQ(ReadFile(Path("town.bin")), (Bytes{1, 2, 10, 10}));
    struct stat st {};
    ASSERT_EQ(::stat(Path("town.bin").c_str(), &st), 0);
    // The replacement takes the old file's 0640 rather than a default mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file follows the umask: 0666 with 022 cleared gives 0644.
    const mode_t mask = ::umask(022);
    SaveToBinary(Path("new"), picture.View(), log_sink_);
    ::umask(mask);
    ASSERT_EQ(::stat(Path("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SaveTest, WithoutAPictureNothingIsWrittenOrLogged) {
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the type.
    EXPECT_THROW(
        {
            try {
                // An empty PictureView counts as no picture open.
                SaveToBinary(Path("town"), PictureView{}, log_sink_);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No picture is open");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(log_.empty());
    // The error comes before any file is created, temporary or final.
    EXPECT_TRUE(Entries().empty());
}

// Runs a save that must fail with message and log nothing.
void ExpectFailedSave(const std::string& chosen, const std::string& message, int width = 3,
                      int height = 2) {
    TestPicture picture(width, height, 0, 0, 0);
    MapWidth = static_cast<std::uint8_t>(width);
    MapHeight = static_cast<std::uint8_t>(height);
    try {
        // Any logged line counts as a failure, since a failed save must not report success.
        SaveToBinary(chosen, picture.View(),
                     [](const std::string& line) { ADD_FAILURE() << "logged " << line; });
        // Reached only when SaveToBinary returned normally.
        ADD_FAILURE() << "no error saving " << chosen;
    } catch (const std::runtime_error& e) {
        // Comparing the full message pins both the target path and the system error text.
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(SaveTest, FailuresRaiseAnErrorAndLeaveEverythingAsItWas) {
    // Saving "folder" targets folder.bin, which is a directory here.
    std::filesystem::create_directory(dir_.path() / "folder.bin");
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    // Taken before the failures so the listing can be compared afterwards.
    const std::vector<std::string> before = Entries();

    struct Case {
        std::string chosen;
        std::string message;
    };
    const Case cases[] = {
        {Path("missing/town"),
         "Cannot write " + Path("missing/town.bin") + ": No such file or directory"},
        {Path("folder"), "Cannot write " + Path("folder.bin") + ": Is a directory"},
    };
    // The first case fails because the parent folder does not exist; the second because the target
    // is a directory.
    for (const Case& c : cases) ExpectFailedSave(c.chosen, c.message);
    EXPECT_EQ(Entries(), before);
    // An unrelated old file in the same folder is untouched.
    EXPECT_EQ(ReadFile(Path("old.bin")), (Bytes{9, 9, 9}));
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    const std::vector<std::string> before = Entries();
    // A file size limit below the map's size makes write() fail as a full disk would.
    rlimit saved{};
    // The current limit is saved so it can be restored after the loop.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Four bytes is below the eight a 3×2 map needs, so the write fails partway through.
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    for (bool named : {false, true}) {
        // Both temporary modes must clean up after the same failure.
        SetSaveTestHooks({.namedTemporary = named});
        ExpectFailedSave(Path("old"), "Cannot write " + Path("old.bin") + ": File too large");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(ReadFile(Path("old.bin")), (Bytes{9, 9, 9}));
}

TEST_F(SaveTest, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    // A real full disk: a 16 KiB tmpfs cannot hold a 255 × 255 map.
    const std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    // Mounting usually needs privileges, so the test is skipped rather than failed when it is
    // refused.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // The destructor unmounts even when an assertion ends the test early.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};
    WriteFile(disk + "/old.bin", Bytes{9, 9, 9});
    for (bool named : {false, true}) {
        SetSaveTestHooks({.namedTemporary = named});
        // 255 × 255 is the largest size a one-byte width and height allow.
        ExpectFailedSave(disk + "/old",
                         "Cannot write " + disk + "/old.bin: No space left on device", 255, 255);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        left.push_back(entry.path().filename().string());
    // Only the old file is left on the small disk, so the partial temporary was removed.
    EXPECT_EQ(left, std::vector<std::string>{"old.bin"});
    EXPECT_EQ(ReadFile(disk + "/old.bin"), (Bytes{9, 9, 9}));
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Each case stages a and b successfully, then fails on a third file; no file may be replaced.
TEST_F(SaveTest, ATransactionReplacesAllItsFilesOrNone) {
    std::filesystem::create_directory(Path("folder"));
    // The directory and the FIFO are staged targets that must be refused.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    // Each way the last of three files can fail: refused at once, or mid-write.
    const std::pair<const char*, std::function<void(FileTransaction&)>> failures[] = {
        {"a folder", [&](FileTransaction& f) { f.Stage(Path("folder"), Bytes{1}); }},
        {"a FIFO", [&](FileTransaction& f) { f.Stage(Path("fifo"), Bytes{1}); }},
        {"a full disk",
         [&](FileTransaction& f) {
             // The hook limits the disk to six bytes, so an eight-byte file fails mid-write.
             SetSaveTestHooks({.diskSpace = 6});
             f.Stage(Path("c"), Bytes(8, 1));
         }},
        {"its writer's error",
         [&](FileTransaction& f) {
             // A writer callback writes part of the file, then throws; the staging must fail with
             // that error.
             f.Stage(Path("c"), [](FileWriter& w) {
                 w.Write(Bytes{1, 2});
                 throw std::runtime_error("drawing failed");
             });
         }},
    };
    for (bool named : {false, true}) {
        for (const auto& [what, fail] : failures) {
            // Rewritten on each pass so every case starts from the same old content.
            WriteFile(Path("a"), Bytes{9});
            SetSaveTestHooks({.namedTemporary = named});
            {
                // The block ends the transaction without Commit, and its destructor must discard
                // what was staged.
                FileTransaction files;
                files.Stage(Path("a"), Bytes{1, 1});
                files.Stage(Path("b"), Bytes{2, 2});
                EXPECT_THROW(fail(files), std::runtime_error) << what;
            }
            EXPECT_EQ(ReadFile(Path("a")), Bytes{9}) << what << (named ? ", named" : "");
            // Neither b nor c exists, and no temporary remains.
            EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "fifo", "folder"})) << what;
        }
        // After all the failures, a transaction that succeeds.
        FileTransaction files;
        files.Stage(Path("a"), Bytes{1, 1});
        // A writer may call Write several times; the pieces are joined in order.
        files.Stage(Path("b"), [](FileWriter& w) {
            w.Write(Bytes{2});
            w.Write(Bytes{3});
        });
        // Staging alone replaces nothing; a keeps its old byte until Commit.
        EXPECT_EQ(ReadFile(Path("a")), Bytes{9});
        files.Commit();
        EXPECT_EQ(ReadFile(Path("a")), (Bytes{1, 1}));
        EXPECT_EQ(ReadFile(Path("b")), (Bytes{2, 3}));
        // Removed so the next pass sees the same folder listing as this one.
        std::filesystem::remove(Path("b"));
    }
}

TEST_F(SaveTest, ARenameThatFailsPutsBackTheFilesRenamedBeforeIt) {
    for (bool named : {false, true}) {
        WriteFile(Path("a"), Bytes{9});
        WriteFile(Path("c"), Bytes{8});
        // The third rename, which installs c, is made to fail after a and b are already in place.
        SetSaveTestHooks({.namedTemporary = named, .failRename = 3});
        FileTransaction files;
        files.Stage(Path("a"), Bytes{1});
        // b did not exist before, so undoing the commit removes it.
        files.Stage(Path("b"), Bytes{2}); // new: taken away again
        files.Stage(Path("c"), Bytes{3});
        // The error names the file whose rename failed.
        EXPECT_EQ(ErrorOf([&] { files.Commit(); }),
                  "Cannot write " + Path("c") + ": Input/output error");
        // a, already replaced by the first rename, has its old content back.
        EXPECT_EQ(ReadFile(Path("a")), Bytes{9});
        EXPECT_EQ(ReadFile(Path("c")), Bytes{8});
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "c"}));
    }
}

// Sorted so listings can be compared regardless of directory order.
std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Inodes show whether the restored file is the same file, not a copy with equal bytes.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// A transaction of an old a.preview.png, a new b and an old a.bin in folder, whose
// commit fails at each rename of fails: each time the same old files are back under
// their names and nothing else is left; then one that succeeds.
void ExpectEveryFailurePutsBack(const std::string& folder, SaveTestHooks hooks,
                                std::initializer_list<int> fails, const std::string& what) {
    // Both old files get distinct content so a swap between them would show.
    const std::string preview = folder + "/a.preview.png", map = folder + "/a.bin";
    WriteFile(preview, Bytes{9});
    WriteFile(map, Bytes{8});
    const auto entries = EntriesOf(folder);
    // Recorded once; each failed commit must bring back these same inodes.
    const ino_t previewInode = InodeOf(preview), mapInode = InodeOf(map);
    const auto stage = [&](FileTransaction& files) {
        files.Stage(preview, Bytes{1});
        files.Stage(folder + "/b", Bytes{2});
        files.Stage(map, Bytes{3});
    };
    // Each value makes a different rename in the commit fail, covering failure at every step.
    for (const int fail : fails) {
        hooks.failRename = fail;
        SetSaveTestHooks(hooks);
        FileTransaction files;
        stage(files);
        const std::string error = ErrorOf([&] { files.Commit(); });
        // rfind with position 0 tests that the message starts with this prefix.
        EXPECT_EQ(error.rfind("Cannot write " + folder + "/", 0), 0u) << what << ", " << fail;
        EXPECT_EQ(ReadFile(preview), Bytes{9}) << what << ", rename " << fail << " failed";
        EXPECT_EQ(ReadFile(map), Bytes{8}) << what << ", rename " << fail << " failed";
        EXPECT_EQ(InodeOf(preview), previewInode) << what << ", " << fail;
        EXPECT_EQ(InodeOf(map), mapInode) << what << ", " << fail;
        EXPECT_EQ(EntriesOf(folder), entries) << what << ", rename " << fail << " failed";
    }
    // Zero failRename lets the final commit succeed.
    hooks.failRename = 0;
    SetSaveTestHooks(hooks);
    FileTransaction files;
    stage(files);
    files.Commit();
    EXPECT_EQ(ReadFile(preview), Bytes{1}) << what;
    EXPECT_EQ(ReadFile(folder + "/b"), Bytes{2}) << what;
    EXPECT_EQ(ReadFile(map), Bytes{3}) << what;
    auto after = entries;
    after.push_back("b");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(EntriesOf(folder), after) << what;
    // b is removed and the hooks reset, so a second call on the same folder starts clean.
    std::filesystem::remove(folder + "/b");
    SetSaveTestHooks({});
}

// The three hook sets make old files kept by a second name, exchanged, or renamed aside, as the
// case names say.
TEST_F(SaveTest, OldFilesWithNoSecondNameAreStillPutBack) {
    struct Case {
        const char* what;
        SaveTestHooks hooks;
        std::initializer_list<int> fails; // the renames that fail in turn
    };
    // Renamed aside, the two old files take the first two renames.
    const Case cases[] = {
        {"kept by a second name", {}, {1, 2, 3}},
        {"exchanged", {.failLinks = true}, {1, 2, 3}},
        {"renamed aside", {.failLinks = true, .failExchange = true}, {1, 2, 3, 4, 5}},
    };
    // Each case runs with both temporary modes.
    for (bool named : {false, true})
        for (Case c : cases) {
            c.hooks.namedTemporary = named;
            ExpectEveryFailurePutsBack(dir_.path().string(), c.hooks, c.fails,
                                       c.what + std::string(named ? ", named" : ""));
        }
}

// Sets or clears a file's immutable flag; false where that is not allowed here.
bool SetImmutable(const std::string& path, bool on) {
    // The flags ioctls need an open descriptor; read-only is enough.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // If reading the flags fails, done stays false and the set below is skipped.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes; every other flag is written back as read.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The old preview cannot gain another link, yet a failed commit must still restore it.
TEST_F(SaveTest, AFileAtTheLinkLimitIsStillPutBack) {
    // ext4 allows 65,000 links to a file; the extra ones live in a folder of their own.
    const std::string links = Path("links");
    std::filesystem::create_directory(links);
    WriteFile(Path("a.preview.png"), Bytes{9});
    // Links are made until link() fails; 70,000 is a cap so the loop ends on file systems without
    // a limit.
    int made = 0;
    while (made < 70000 &&
           ::link(Path("a.preview.png").c_str(), (links + "/" + std::to_string(made)).c_str()) == 0)
        ++made;
    // At the cap errno comes from an earlier call, so both conditions are checked before trusting
    // EMLINK.
    if (errno != EMLINK || made == 70000)
        GTEST_SKIP() << "no link limit reached here after " << made << " links";
    // With the map immutable, nothing is replaced and the preview stays.
    WriteFile(Path("a.bin"), Bytes{8});
    // Needs the right to set the flag; the sub-check is skipped without it.
    if (SetImmutable(Path("a.bin"), true)) {
        {
            FileTransaction files;
            files.Stage(Path("a.preview.png"), Bytes{1});
            files.Stage(Path("a.bin"), Bytes{3});
            // The refusal of the immutable map must come before the preview is touched.
            EXPECT_EQ(ErrorOf([&] { files.Commit(); }),
                      "Cannot write " + Path("a.bin") + ": Operation not permitted");
        }
        // Cleared before the reads and before ExpectEveryFailurePutsBack rewrites a.bin.
        SetImmutable(Path("a.bin"), false);
        EXPECT_EQ(ReadFile(Path("a.preview.png")), Bytes{9});
        EXPECT_EQ(ReadFile(Path("a.bin")), Bytes{8});
    }
    ExpectEveryFailurePutsBack(dir_.path().string(), {}, {1, 2, 3}, "at the link limit");
    // links/0 is another name for the old preview, so it still reads 9 after all the commits.
    EXPECT_EQ(ReadFile(links + "/0"), Bytes{9}); // the old file's other names keep it
}

TEST_F(SaveTest, AnImmutableOldFileIsRefusedBeforeAnythingIsReplaced) {
    const std::string preview = Path("a.preview.png"), map = Path("a.bin");
    WriteFile(preview, Bytes{9});
    WriteFile(map, Bytes{8});
    // Setting the flag needs a privilege; the test is skipped without it.
    if (!SetImmutable(map, true))
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
    // The destructor clears the flag so the temporary folder can be removed even if a check fails.
    struct Clear {
        std::string path;
        ~Clear() { SetImmutable(path, false); }
    } clear{map};
    // Each way of keeping old files is tried: default, no hard links, and neither links nor
    // exchange.
    const SaveTestHooks cases[] = {
        {}, {.failLinks = true}, {.failLinks = true, .failExchange = true}};
    for (bool named : {false, true})
        for (SaveTestHooks hooks : cases) {
            hooks.namedTemporary = named;
            SetSaveTestHooks(hooks);
            FileTransaction files;
            files.Stage(preview, Bytes{1});
            files.Stage(map, Bytes{3});
            // The refusal names the immutable map, and the preview staged first is not replaced.
            EXPECT_EQ(ErrorOf([&] { files.Commit(); }),
                      "Cannot write " + map + ": Operation not permitted");
            EXPECT_EQ(ReadFile(preview), Bytes{9});
            EXPECT_EQ(ReadFile(map), Bytes{8});
            EXPECT_EQ(Entries(), (std::vector<std::string>{"a.bin", "a.preview.png"}));
        }
}

// Runs a command line; true when it exits 0.
bool Shell(const std::string& command) {
    // Output is discarded; only the exit status matters.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command line prints, less its last newline; empty when it fails.
std::string Output(const std::string& command) {
    // stderr is dropped, so only stdout is read.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // Any failing exit status gives an empty string, even if some text was printed.
    if (::pclose(pipe) != 0) return "";
    // Removes one trailing newline so the result can be used as a device path.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST_F(SaveTest, OnExfatOldFilesAreRenamedAsideAndPutBack) {
    // exFAT has neither hard links nor exchanges; this kernel has no FAT of its own,
    // so the image is mounted through exfat-fuse, which takes a block device.
    if (::geteuid() != 0) GTEST_SKIP() << "only root may mount an exFAT image";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse: " << std::strerror(errno);
    if (!Shell("command -v mkfs.exfat mount.exfat-fuse losetup"))
        GTEST_SKIP() << "mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) or losetup is "
                        "not installed";
    const std::string image = Path("exfat.img"), disk = Path("disk");
    std::filesystem::create_directory(disk);
    // An 8 MiB image is created and formatted; failure here fails the test.
    ASSERT_TRUE(Shell("truncate -s 8M " + image + " && mkfs.exfat " + image));
    // The destructor unmounts and detaches the loop device, but only if one was attached.
    struct Mount {
        std::string disk, device;
        ~Mount() {
            if (!device.empty()) Shell("umount " + disk + "; losetup -d " + device);
        }
    } mount{disk, Output("losetup -f --show " + image)};
    if (mount.device.empty()) GTEST_SKIP() << "no loop device free here";
    if (!Shell("mount.exfat-fuse " + mount.device + " " + disk))
        GTEST_SKIP() << "cannot mount " << mount.device << " through exfat-fuse";
    // Checks that the folder is really a FUSE block mount, so the test does not pass on the
    // underlying file system by accident.
    ASSERT_TRUE(Shell("test \"$(stat -f -c %T " + disk + ")\" = fuseblk"));
    for (bool named : {false, true})
        ExpectEveryFailurePutsBack(disk, {.namedTemporary = named}, {1, 2, 3, 4, 5},
                                   named ? "exFAT, named" : "exFAT");
}

// Each named temporary takes a record in the signal table, which holds kRecords entries.
TEST_F(SaveTest, MoreNamedTemporariesThanTheSignalTableHoldsIsAnError) {
    SetSaveTestHooks({.namedTemporary = true});
    FileTransaction files;
    // Fills every record.
    for (int i = 0; i < save_signals::kRecords; ++i)
        files.Stage(Path("f" + std::to_string(i)), Bytes{1});
    const std::string last = Path("f" + std::to_string(save_signals::kRecords));
    // One more named temporary is refused at staging, with the limit in the message.
    EXPECT_EQ(ErrorOf([&] { files.Stage(last, Bytes{1}); }),
              "Cannot write " + last + ": more than " + std::to_string(save_signals::kRecords) +
                  " files are being written at once");
    // The refused file was never staged, so the commit installs exactly kRecords files.
    files.Commit();
    EXPECT_EQ(Entries().size(), static_cast<std::size_t>(save_signals::kRecords));
}

// ReplaceableFile identifies a target by what it resolves to, so equal results mean the same file.
TEST_F(SaveTest, FilesAreKnownByWhatTheyReallyReach) {
    WriteFile(Path("real"), Bytes{1});
    std::filesystem::create_symlink("real", Path("link"));
    std::filesystem::create_directory(Path("sub"));
    // A link and its target resolve to the same file.
    EXPECT_EQ(ReplaceableFile(Path("link")), ReplaceableFile(Path("real")));
    EXPECT_EQ(ReplaceableFile(Path("link")), *ExistingFile(Path("real")));
    // ".." is resolved, so sub/../new is new.
    EXPECT_EQ(ReplaceableFile(Path("sub/../new")), ReplaceableFile(Path("new")));
    EXPECT_NE(ReplaceableFile(Path("new")), ReplaceableFile(Path("sub/new")));
    // ExistingFile yields nothing for a missing path, while ReplaceableFile still accepts it.
    EXPECT_FALSE(ExistingFile(Path("new")));
    std::filesystem::create_symlink("loop", Path("loop"));
    std::filesystem::create_symlink("nowhere", Path("dangling"));
    // A link cycle, a dangling link and a directory are all refused.
    for (const char* bad : {"loop", "dangling", "sub"})
        EXPECT_THROW(ReplaceableFile(Path(bad)), std::runtime_error) << bad;
    // 300 bytes exceeds the 255-byte limit on a single name.
    EXPECT_THROW(ReplaceableFile(Path(std::string(300, 'n'))), std::runtime_error);
}

TEST_F(SaveTest, SavingThroughALinkUpdatesTheRealFileAndKeepsTheLink) {
    // The real file sits in a subfolder so relative link targets must be resolved from each link's
    // own folder.
    std::filesystem::create_directory(dir_.path() / "real");
    const std::string real = Path("real/town.bin");
    WriteFile(real, Bytes{9, 9, 9});
    ::chmod(real.c_str(), 0640);
    // A chain: town.bin -> hop -> real/town.bin, both relative to their own folder.
    ASSERT_EQ(::symlink("real/town.bin", Path("hop").c_str()), 0);
    ASSERT_EQ(::symlink("hop", Path("town.bin").c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), Path("absolute.bin").c_str()), 0);
    TestPicture picture(2, 1, 0, 0, 255);
    MapWidth = 2;
    MapHeight = 1;
    // Saving "town" reaches town.bin, which leads through hop to real/town.bin.
    SaveToBinary(Path("town"), picture.View(), log_sink_);
    EXPECT_EQ(ReadFile(real), (Bytes{1, 2, 10, 10}));
    // The log reports the chosen name, not the resolved real path.
    EXPECT_EQ(log_, std::vector<std::string>{"File saved : " + Path("town.bin")});
    // town.bin is still a link, so the real file was replaced in place of the link itself.
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("town.bin"))));
    // The real file's 0640 carries over to the replacement.
    EXPECT_EQ(ModeOf(real) & 07777, 0640u);

    MapWidth = 1;
    // An absolute link target resolves to the same real file, now written with width 1.
    SaveToBinary(Path("absolute"), picture.View(), log_sink_);
    EXPECT_EQ(ReadFile(real), (Bytes{1, 1, 10}));
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("absolute.bin"))));
    // No temporary is left beside the links.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"absolute.bin", "hop", "real", "town.bin"}));
    std::vector<std::string> inReal;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "real"))
        inReal.push_back(entry.path().filename().string());
    // No temporary is left in the real file's folder either.
    EXPECT_EQ(inReal, std::vector<std::string>{"town.bin"});
}

TEST_F(SaveTest, TargetsThatAreNoRegularFileAreRefusedAndStayAsTheyWere) {
    std::filesystem::create_directory(dir_.path() / "sub");
    ASSERT_EQ(::mkfifo(Path("fifo.bin").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere.bin", Path("dangling.bin").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", Path("null.bin").c_str()), 0);
    // A link to a directory, and below a two-link cycle.
    ASSERT_EQ(::symlink("sub", Path("folder.bin").c_str()), 0);
    ASSERT_EQ(::symlink("loop2.bin", Path("loop1.bin").c_str()), 0);
    ASSERT_EQ(::symlink("loop1.bin", Path("loop2.bin").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket.bin");
    // sun_path holds a fixed number of bytes, so longer paths cannot be bound.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket file at socket.bin.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string name, reason;
    };
    std::vector<Case> cases = {
        {"fifo.bin", "it is a FIFO, not a regular file"},
        {"socket.bin", "it is a socket, not a regular file"},
        {"dangling.bin", "it links to nowhere.bin, which does not exist"},
        {"null.bin", "it links to /dev/null, which is a character device, not a regular file"},
        {"folder.bin", "it links to sub, which is a directory, not a regular file"},
        {"loop1.bin", "Too many levels of symbolic links"},
    };
    // Making device nodes needs privileges, so these cases are added only when mknod succeeds.
    if (::mknod(Path("char.bin").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"char.bin", "it is a character device, not a regular file"});
    if (::mknod(Path("block.bin").c_str(), S_IFBLK | 0660, makedev(7, 0)) == 0)
        cases.push_back({"block.bin", "it is a block device, not a regular file"});

    const std::vector<std::string> before = Entries();
    std::vector<mode_t> modes;
    // Recorded with lstat so links and special files can be checked for any change.
    for (const Case& c : cases) modes.push_back(ModeOf(Path(c.name)));
    // Saving through null.bin must not touch the device the link leads to.
    const mode_t devNull = ModeOf("/dev/null");
    for (bool named : {false, true}) {
        SetSaveTestHooks({.namedTemporary = named});
        for (const Case& c : cases)
            ExpectFailedSave(Path(c.name), "Cannot write " + Path(c.name) + ": " + c.reason);
    }
    ::close(sock);
    EXPECT_EQ(Entries(), before);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ModeOf(Path(cases[i].name)), modes[i]) << cases[i].name;
    EXPECT_EQ(ModeOf("/dev/null"), devNull);
    // Nothing was written into the directory that folder.bin links to.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "sub"));
}

// Replaces a file of the given mode with three bytes; returns the new file's state.
struct stat SaveOver(const std::string& path, mode_t mode) {
    // Fresh old content each time, then the mode under test.
    WriteFile(path, Bytes{9, 9, 9});
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    // The replacement goes through the atomic path, whose mode handling is under test.
    WriteFileAtomic(path, Bytes{1, 2, 3});
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
    struct stat st {};
    // stat follows links, so this reports the replaced file's state.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
}

TEST_F(SaveTest, SetIdBitsAreNeverCarriedOver) {
    // Set-user-ID and set-group-ID bits are dropped, while the sticky bit in 01644 is kept.
    const std::pair<mode_t, mode_t> cases[] = {
        {06755, 0755}, {04700, 0700}, {02640, 0640}, {01644, 01644}, {0600, 0600}};
    for (bool named : {false, true}) {
        // Both temporary modes must drop the bits the same way.
        SetSaveTestHooks({.namedTemporary = named});
        for (const auto& [before, after] : cases)
            EXPECT_EQ(SaveOver(Path("town.bin"), before).st_mode & 07777, after)
                << std::oct << before;
    }
}

TEST_F(SaveTest, AnotherUsersFileKeepsItsOwnerAndGroup) {
    // Only root may change a file's owner.
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = Path("town.bin");
    for (bool named : {false, true}) {
        SetSaveTestHooks({.namedTemporary = named});
        WriteFile(path, Bytes{9});
        // Arbitrary IDs differ from root, so keeping them proves they were copied.
        ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
        // 06750 also shows the set-id bits dropped while owner and group are kept.
        const struct stat st = SaveOver(path, 06750);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
    }
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
    char value[256];
    // getxattr returns the value's size or a negative number on failure.
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    // A missing attribute and any read error both give nullopt.
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// An access ACL granting user 1234 read access, as the kernel stores it.
std::string ReadAclForUser1234() {
    // Each entry is 2 + 2 + 4 = 8 bytes with no padding, so the array's bytes are the entries back
    // to back.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2, none = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, 6, none}, {0x02, 4, 1234}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
    // The value is the version's four bytes in host order, followed by the 40 entry bytes, 44
    // bytes in all.
    std::string value(reinterpret_cast<const char*>(&version), sizeof version);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return value;
}

TEST_F(SaveTest, ExtendedAttributesAndAclsAreCopiedButNoFileCapability) {
    const std::string path = Path("town.bin");
    WriteFile(path, Bytes{9});
    // A user attribute with known text, to check it is copied over.
    const std::string note = "painted by ann";
    if (::setxattr(path.c_str(), "user.korvane.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    const std::string acl = ReadAclForUser1234();
    // Setting an ACL may be refused on this file system; hasAcl gates the ACL check below.
    const bool hasAcl =
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    // Version 2 file capability data: CAP_NET_BIND_SERVICE permitted and effective.
    const std::uint32_t capability[5] = {0x02000001, 1u << 10, 0, 0, 0};
    // Setting a capability usually needs privileges; without it the nullopt check passes
    // trivially.
    const bool hasCapability =
        ::setxattr(path.c_str(), "security.capability", capability, sizeof capability, 0) == 0;
    // Read back as stored, because the kernel may store the ACL differently from what was set.
    const auto storedAcl = Attribute(path, "system.posix_acl_access");
    // Recorded after the ACL is set, since setting an ACL can change the group bits of the mode.
    const mode_t mode = ModeOf(path) & 07777;

    for (bool named : {false, true}) {
        SetSaveTestHooks({.namedTemporary = named});
        WriteFileAtomic(path, Bytes{1, 2, 3});
        EXPECT_EQ(Attribute(path, "user.korvane.note"), note);
        if (hasAcl) {
            EXPECT_EQ(Attribute(path, "system.posix_acl_access"), storedAcl);
        }
        // A file capability must not survive the replacement.
        EXPECT_EQ(Attribute(path, "security.capability"), std::nullopt);
        EXPECT_EQ(ModeOf(path) & 07777, mode);
    }
    // Reported so a skipped ACL check is visible in the output.
    if (!hasAcl) std::cout << "ACL part not run: " << std::strerror(errno) << '\n';
    if (!hasCapability) std::cout << "capability part not run\n";
}

TEST_F(SaveTest, TemporaryNamesFitBesideTheLongestLegalNames) {
    // A name of 255 bytes, and a path of 4095 bytes through folders of 200.
    const std::string longName = Path(std::string(251, 'n') + ".bin");
    std::string folder = dir_.path().string();
    // Adds folders until at most 255 bytes remain for the last name; each folder is at most 200
    // bytes and leaves at least 100 spare.
    while (4095 - folder.size() - 1 > 255) {
        folder +=
            "/" + std::string(std::min<std::size_t>(200, 4095 - folder.size() - 1 - 100), 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
    }
    const std::string longPath =
        folder + "/" + std::string(4095 - folder.size() - 1 - 4, 'f') + ".bin";
    ASSERT_EQ(longPath.size(), 4095u);
    for (bool named : {false, true}) {
        SetSaveTestHooks({.namedTemporary = named});
        for (const std::string& path : {longName, longPath}) {
            // Writing named as the first byte makes each pass's content differ, so the second pass
            // proves a real replacement.
            WriteFileAtomic(path, Bytes{named, 2, 3});
            EXPECT_EQ(ReadFile(path), (Bytes{named, 2, 3}));
        }
    }
    std::vector<std::string> inDeepest;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        inDeepest.push_back(entry.path().filename().string());
    // Only the final file is in the deepest folder, so no temporary was left.
    EXPECT_EQ(inDeepest.size(), 1u);
}

// The child side of a save stopped just before its temporary is renamed (or, when
// unnamed, linked): reports 'N' or 'U' on the pipe, then waits for the signal.
int reportPipe = -1;
// reportPipe and finishOnNotify are globals because the stop hook is a plain function and cannot
// capture; they are set only in the forked child.
bool finishOnNotify = false;

// A null temporary name means the temporary is unnamed.
void StopBeforeRename(const char* temporaryName) {
    const char report = temporaryName ? 'N' : 'U';
    // The parent waits on this byte, so it knows the child has reached the stop point.
    [[maybe_unused]] const ssize_t written = ::write(reportPipe, &report, 1);
    if (finishOnNotify) {
        pollfd wake{SignalNotifyFd(), POLLIN, 0};
        // Loops until poll reports the notify descriptor readable, retrying when a signal
        // interrupts it.
        while (::poll(&wake, 1, -1) != 1) {
        }
        // Returning lets the save go on to its rename.
        return;
    }
    // Otherwise the child waits until a signal ends it.
    for (;;) ::pause();
}

// A stopped child's pid and the byte it reported.
struct Stopped {
    pid_t pid;
    char report;
};

Stopped SaveInChild(const std::string& path, bool named, std::optional<SignalEnd> handlers) {
    int fds[2];
    // The pipe carries the one report byte from child to parent.
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    // Child: runs a save that stops at the hook.
    if (pid == 0) {
        ::close(fds[0]);
        reportPipe = fds[1];
        // Notify mode makes the hook wait for the signal and then finish the save.
        finishOnNotify = handlers == SignalEnd::Notify;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, SIG_DFL); // as a fresh program
        const rlimit noCore{0, 0};   // SIGQUIT's default action dumps core
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Without handlers the signal's default action applies.
        if (handlers) InstallSaveSignalHandlers(*handlers);
        // Positional initialization: the first field is namedTemporary, the second the stop hook.
        SetSaveTestHooks({named, StopBeforeRename});
        try {
            // 5000 bytes, so a finished save is easy to tell from the three-byte old file.
            WriteFileAtomic(path, Bytes(5000, 7));
        } catch (...) {
            ::_exit(100);
        }
        ::_exit(CaughtSignal() == SIGTERM ? 0 : 101);
    }
    ::close(fds[1]);
    char report = 0;
    // Blocks until the child reaches the stop point; a read of zero means it ended without
    // reporting.
    EXPECT_EQ(::read(fds[0], &report, 1), 1);
    ::close(fds[0]);
    // The child is left stopped; the caller must signal and reap it.
    return {pid, report};
}

TEST_F(SaveTest, ASignalMidSaveLeavesNoTemporaryAndEndsTheProgramAsTheSignalWould) {
    struct Case {
        bool named;
        std::optional<SignalEnd> handlers;
        int signal;
    };
    // Four signals with a named temporary, SIGTERM with an unnamed one, and SIGKILL with no
    // handlers at all.
    const Case cases[] = {
        {true, SignalEnd::Reraise, SIGTERM},
        {true, SignalEnd::Reraise, SIGINT},
        {true, SignalEnd::Reraise, SIGHUP},
        {true, SignalEnd::Reraise, SIGQUIT},
        {false, SignalEnd::Reraise, SIGTERM},
        {false, std::nullopt, SIGKILL}, // unnamed: nothing to remove even so
    };
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    for (const Case& c : cases) {
        const Stopped child = SaveInChild(Path("old.bin"), c.named, c.handlers);
        // A wrong or missing report means the child never stopped; it is killed and reaped so no
        // process is left behind.
        if (child.report != (c.named ? 'N' : 'U')) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
            FAIL() << "the save did not stop before its rename: " << child.report;
        }
        // Stopped with the bytes on disk: a named temporary is there, an unnamed one is not.
        const std::vector<std::string> during = Entries();
        // A named temporary shows as a second entry beside old.bin.
        EXPECT_EQ(during.size(), c.named ? 2u : 1u);
        if (c.named) {
            // It is expected to sort first and to start with TemporaryPrefix.
            EXPECT_EQ(during[0].rfind(TemporaryPrefix, 0), 0u) << during[0];
        }
        ASSERT_EQ(::kill(child.pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        // The handlers remove the temporary, then end the child by the same signal, not by a
        // normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        // After the signal only the old file remains, and its content is unchanged.
        EXPECT_EQ(Entries(), std::vector<std::string>{"old.bin"}) << strsignal(c.signal);
        EXPECT_EQ(ReadFile(Path("old.bin")), (Bytes{9, 9, 9}));
    }
}

// Read by the hook below, which cannot capture.
int signalAfterFirstRename = 0;

// Called after each rename with the count so far; raises only after the first.
void SignalAfterFirstRename(int renamed) {
    if (renamed == 1) ::raise(signalAfterFirstRename);
}

TEST_F(SaveTest, ASignalBetweenTwoRenamesEndsTheProgramOnceTheSetIsWhole) {
    // Each signal runs in its own child, which ends by it.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        WriteFile(Path("a"), Bytes{9});
        WriteFile(Path("b"), Bytes{8});
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Disables core files, since SIGQUIT's default action dumps core.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(signal, SIG_DFL);
            // Called with no arguments, using InstallSaveSignalHandlers' default end mode.
            InstallSaveSignalHandlers();
            signalAfterFirstRename = signal;
            // The signal arrives between the renames of a and b.
            SetSaveTestHooks({.namedTemporary = true, .afterRename = SignalAfterFirstRename});
            FileTransaction files;
            files.Stage(Path("a"), Bytes{1});
            files.Stage(Path("b"), Bytes{2});
            files.Commit();
            ::_exit(100); // the signal should have ended it as the commit ended
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child still ends by the signal, once the commit is done.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << strsignal(signal) << ": " << status;
        // Both files hold new content, so the signal was held until the set was whole.
        EXPECT_EQ(ReadFile(Path("a")), Bytes{1}) << strsignal(signal);
        EXPECT_EQ(ReadFile(Path("b")), Bytes{2}) << strsignal(signal);
        // No temporary is left in the folder after the child ends.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "b"})) << strsignal(signal);
    }
}

TEST_F(SaveTest, InNotifyModeASignalLetsTheSaveFinish) {
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    for (bool named : {false, true}) {
        // The child is stopped before its rename, in notify mode.
        const Stopped child = SaveInChild(Path("old.bin"), named, SignalEnd::Notify);
        EXPECT_EQ(child.report, named ? 'N' : 'U');
        ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        // Exit 0 means the save finished and SIGTERM was recorded as caught.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Entries(), std::vector<std::string>{"old.bin"});
        // The old file now holds the new 5000 bytes.
        EXPECT_EQ(ReadFile(Path("old.bin")), Bytes(5000, 7));
        // Reset so the second pass also replaces three old bytes.
        WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    }
}

} // namespace
} // namespace korvane::test
