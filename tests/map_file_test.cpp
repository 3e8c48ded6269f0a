#include "grid_util.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"

#include "temp_dir.hpp"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace korvane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SaveTest : public MapTest {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    std::vector<std::string> Entries() const { return dir_.Entries(); }

    TempDir dir_;
    std::vector<std::string> log_;
    LogSink log_sink_ = [this](const std::string& line) { log_.push_back(line); };
};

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
    for (const auto& [chosen, target] : cases) EXPECT_EQ(TargetPath(chosen), target) << chosen;
}

TEST_F(MapTest, MapBytesArePackedRowsAfterHeightAndWidth) {
    MapWidth = 3;
    MapHeight = 2;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(10 * y + x);
    EXPECT_EQ(MapBytes(), (Bytes{2, 3, 0, 1, 2, 10, 11, 12}));
    MapWidth = 0;
    EXPECT_EQ(MapBytes(), (Bytes{2, 0}));
}

TEST_F(MapTest, SnapshotHoldsTheTilesInUseAndWhereTheyCameFrom) {
    MapWidth = 3;
    MapHeight = 2;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(10 * y + x);
    const MapSnapshot snapshot = TakeSnapshot(42, "town.bmp");
    EXPECT_EQ(snapshot.width, 3);
    EXPECT_EQ(snapshot.height, 2);
    EXPECT_EQ(snapshot.tiles, (Bytes{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(snapshot.At(2, 1), 12);
    EXPECT_EQ(snapshot.seed, 42u);
    EXPECT_EQ(snapshot.pictureName, "town.bmp");
}

TEST_F(SaveTest, AllWhiteThreeByTwoMapGivesEightBytes) {
    TestPicture picture(3, 2, 255, 255, 255);
    MapWidth = 3;
    MapHeight = 2;
    EXPECT_EQ(SaveToBinary(Path("small"), picture.View(), log_sink_).target, Path("small.bin"));
    EXPECT_EQ(ReadFile(Path("small.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
    EXPECT_EQ(log_, std::vector<std::string>{"File saved : " + Path("small.bin")});
    EXPECT_EQ(Entries(), std::vector<std::string>{"small.bin"});
}

TEST_F(SaveTest, FileSizeFollowsTheMapSize) {
    TestPicture picture(64, 48, 0, 0, 255);
    const std::pair<int, int> sizes[] = {{64, 48}, {0, 48}, {64, 0}};
    for (auto [w, h] : sizes) {
        MapWidth = static_cast<std::uint8_t>(w);
        MapHeight = static_cast<std::uint8_t>(h);
        EXPECT_EQ(SaveToBinary(Path("town.map"), picture.View(), log_sink_, 7).seed, 7u);
        const Bytes bytes = ReadFile(Path("town.bin"));
        ASSERT_EQ(bytes.size(), 2u + static_cast<std::size_t>(w) * h);
        EXPECT_EQ(bytes[0], h);
        EXPECT_EQ(bytes[1], w);
    }
}

TEST_F(SaveTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
    WriteFile(Path("town.bin"), Bytes(100, 0xEE));
    ::chmod(Path("town.bin").c_str(), 0640);
    TestPicture picture(2, 1, 0, 0, 255);
    MapWidth = 2;
    MapHeight = 1;
    SaveToBinary(Path("town"), picture.View(), log_sink_);
    EXPECT_EQ(ReadFile(Path("town.bin")), (Bytes{1, 2, 10, 10}));
    struct stat st {};
    ASSERT_EQ(::stat(Path("town.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(022);
    SaveToBinary(Path("new"), picture.View(), log_sink_);
    ::umask(mask);
    ASSERT_EQ(::stat(Path("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SaveTest, WithoutAPictureNothingIsWrittenOrLogged) {
    EXPECT_THROW(
        {
            try {
                SaveToBinary(Path("town"), PictureView{}, log_sink_);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No picture is open");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(Entries().empty());
}

// Runs a save that must fail with message and log nothing.
void ExpectFailedSave(const std::string& chosen, const std::string& message, int width = 3,
                      int height = 2) {
    TestPicture picture(width, height, 0, 0, 0);
    MapWidth = static_cast<std::uint8_t>(width);
    MapHeight = static_cast<std::uint8_t>(height);
    try {
        SaveToBinary(chosen, picture.View(), [](const std::string& line) {
            ADD_FAILURE() << "logged " << line;
        });
        ADD_FAILURE() << "no error saving " << chosen;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(SaveTest, FailuresRaiseAnErrorAndLeaveEverythingAsItWas) {
    std::filesystem::create_directory(dir_.path() / "folder.bin");
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    const std::vector<std::string> before = Entries();

    struct Case {
        std::string chosen;
        std::string message;
    };
    const Case cases[] = {
        {Path("missing/town"), "Cannot write " + Path("missing/town.bin") + ": No such file or directory"},
        {Path("folder"), "Cannot write " + Path("folder.bin") + ": Is a directory"},
    };
    for (const Case& c : cases) ExpectFailedSave(c.chosen, c.message);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(ReadFile(Path("old.bin")), (Bytes{9, 9, 9}));
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    WriteFile(Path("old.bin"), Bytes{9, 9, 9});
    const std::vector<std::string> before = Entries();
    // A file size limit below the map's size makes write() fail as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    ExpectFailedSave(Path("old"), "Cannot write " + Path("old.bin") + ": File too large");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(ReadFile(Path("old.bin")), (Bytes{9, 9, 9}));
}

TEST_F(SaveTest, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    // A real full disk: a 16 KiB tmpfs cannot hold a 255 × 255 map.
    const std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};
    WriteFile(disk + "/old.bin", Bytes{9, 9, 9});
    ExpectFailedSave(disk + "/old", "Cannot write " + disk + "/old.bin: No space left on device", 255,
                     255);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.bin"});
    EXPECT_EQ(ReadFile(disk + "/old.bin"), (Bytes{9, 9, 9}));
}

} // namespace
} // namespace korvane::test
