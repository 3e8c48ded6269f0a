// korvane-convert --watch end to end: the built binary runs, the pictures are saved the ways
// editors save them, and the test waits on the lines the program prints.
#include "bmp_writer.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

// Drives the built korvane-convert in watch mode as a child process and checks what it prints and
// writes as its pictures, tilesets and links are saved and repointed in the ways editors and tools
// do. Program spawns the binary with stdout and stderr on pipes, buffers both with poll and hands
// out whole lines, so each test alternates between changing files in its TempDir and waiting, up
// to 20 seconds, for the next expected line instead of sleeping a fixed time. Stop signals the
// child, drains both pipes to end-of-file and reaps it, after which Rest shows any output nobody
// read. kSaves lists the saving styles, and kClashes and kLinks drive the parameterised suites.
// environ is handed to posix_spawn so each child inherits the test's current environment,
// including a variable set with setenv just before the spawn.
extern char** environ;

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

// Longer than the watch's quiet period, well within its patience for a writer.
constexpr auto kWriterPause = 600ms;

// A solid picture; its size tells in the log which save was converted.
Bytes Square(int side, std::uint32_t colour = 0xFFFFFFu) {
    // A side × side picture of one colour, packed by PackRows and encoded as BMP; Square(5) holds
    // 25 pixels, all 0xFFFFFF unless a colour is given.
    BmpFile f;
    f.width = side;
    f.height = side;
    f.pixelData = PackRows(side, side, 24, std::vector<std::uint32_t>(side * side, colour));
    return f.Encode();
}

// Red 3 × 3 blocks on white: each takes random draws, so the seed shows in the map.
Bytes Frames() {
    // x % 4 < 3 and y % 4 < 3 paint three pixels of each four red, so every 4-pixel step holds a 3
    // × 3 red block with a one-pixel white gap right and below: 6 × 6 = 36 blocks on the 24 × 24
    // picture.
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) px.push_back((x % 4 < 3 && y % 4 < 3) ? 0xFF0000u : 0xFFFFFFu);
    BmpFile f;
    f.width = f.height = 24;
    f.pixelData = PackRows(24, 24, 24, px);
    return f.Encode();
}

// Frames left of a white band, and with lime a 2 × 2 lime block painted into its corner.
Bytes FramesAndCorner(bool lime) {
    // The lime test is checked first, so its block at x and y 21..22 wins over the rest; red
    // blocks appear only where x < 16. With lime false that corner stays white, so the two
    // versions differ in exactly four pixels, which the local-variants test expects to be the only
    // cells that move.
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            px.push_back(lime && x >= 21 && y >= 21 && x < 23 && y < 23 ? 0x00FF00u
                         : (x < 16 && x % 4 < 3 && y % 4 < 3)           ? 0xFF0000u
                                                                        : 0xFFFFFFu);
    BmpFile f;
    f.width = f.height = 24;
    f.pixelData = PackRows(24, 24, 24, px);
    return f.Encode();
}

// Loops because write may take fewer bytes than asked. ASSERT_GT on an error or a zero return
// fails the test but only returns from WriteAll, so the caller goes on. A size of zero writes
// nothing, which the close-before-done test uses for its empty first write.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        ASSERT_GT(n, 0);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// korvane-convert with its standard output and error read line by line.
class Program {
  public:
    // The program's path becomes argv[0]. argv points into the strings of args itself, which lives
    // as the constructor's parameter until after posix_spawn has copied them.
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), KORVANE_CONVERT);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        // Both pipes are close-on-exec so no later child inherits these ends; the child still gets
        // stdout and stderr because dup2 in the file actions clears the flag on descriptors 1 and
        // 2. If a pipe cannot be made, pid_ and both fds stay -1, so every Line fails at once
        // through Fill.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // A failed spawn leaves pid_ at -1, so the destructor has no child to kill.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The write ends were closed in the parent just above, so the read ends reach end-of-file
        // once the child exits; Fill and Stop rely on that to see the program has ended.
        streams_[0].fd = out[0];
        streams_[1].fd = err[0];
    }
    // Not copyable: each object owns a child process and two descriptors that its destructor kills
    // and closes.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // A Program still running at scope end, as when a test fails midway, is killed with SIGKILL
    // and reaped so no watcher outlives its test; after Stop, pid_ is -1 and only the descriptors
    // are closed.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (Stream& s : streams_)
            if (s.fd >= 0) ::close(s.fd);
    }

    // OutLine takes the next stdout line and ErrLine the next stderr line, each waiting up to 20
    // seconds.
    std::string OutLine() { return Line(0); }
    std::string ErrLine() { return Line(1); }

    // Expects the three lines of one picture's conversion next on standard output.
    void ExpectConverted(const std::string& input, const std::string& target, int side,
                         const std::vector<std::string>& alsoSaved = {}) {
        // The three lines must come in this order, then one "File saved" line per extra file in
        // alsoSaved's order. A missing line costs the full wait and returns "", so the comparison
        // fails as well.
        EXPECT_EQ(OutLine(), "File opened : " + input);
        EXPECT_EQ(OutLine(), "Size : Y=" + std::to_string(side) + " X=" + std::to_string(side));
        EXPECT_EQ(OutLine(), "File saved : " + target);
        for (const std::string& file : alsoSaved) EXPECT_EQ(OutLine(), "File saved : " + file);
    }

    // How often the program has given up the processor of its own accord.
    long Sleeps() const {
        // Reads the child's voluntary context-switch count from Linux's /proc status file; the
        // label "voluntary_ctxt_switches:" is 24 characters, and stol skips the tab before the
        // number. The count rises each time the process blocks and is woken, so an unchanged count
        // means it stayed asleep.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        ADD_FAILURE() << "no voluntary_ctxt_switches for " << pid_;
        return -1;
    }

    // How many bytes the program has read from files and pipes so far.
    long BytesRead() const {
        // rchar in /proc/<pid>/io counts bytes returned by read calls, including those served from
        // the page cache, so reading a whole file raises it by at least that file's size. The
        // label "rchar:" is 6 characters.
        std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("rchar:", 0) == 0) return std::stol(line.substr(6));
        ADD_FAILURE() << "no rchar for " << pid_;
        return -1;
    }

    // A signal of 0 sends nothing and just waits for the program to end by itself, as one-shot
    // runs do. Both pipes are drained until end-of-file or 20 quiet seconds before waitpid, so a
    // child blocked on a full pipe can still exit; the drained text stays in the buffers for Rest.
    int Stop(int signal = 0) {
        if (signal != 0) ::kill(pid_, signal);
        while (Fill(std::chrono::steady_clock::now() + 20s)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Returns the exit status, or 128 plus the signal number when the child died of a signal,
        // as shells report it; so 0 after SIGINT, SIGTERM or SIGQUIT means the watch handled the
        // signal and exited cleanly.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Whatever is buffered but not yet taken as a line; tests expect "" after Stop to show the
    // program printed nothing more than they read.
    std::string Rest(int stream) const { return streams_[stream].buffer; }

  private:
    // fd is -1 once the pipe reached end-of-file or was never opened; buffer holds bytes read but
    // not yet returned, possibly a partial last line.
    struct Stream {
        int fd = -1;
        std::string buffer;
    };

    // One deadline covers the whole call, so several partial reads share the 20 seconds. Each Fill
    // reads both streams, so output on the other stream is kept in its buffer instead of blocking
    // the child while this one is awaited.
    std::string Line(int stream) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            std::string& b = streams_[stream].buffer;
            // Splits on '\n' and drops it; text left without a newline when the pipe ends is never
            // returned as a line and stays visible through Rest.
            if (const auto end = b.find('\n'); end != std::string::npos) {
                std::string line = b.substr(0, end);
                b.erase(0, end + 1);
                return line;
            }
            // On failure both buffers are shown so the log tells what the program did print
            // instead.
            if (!Fill(deadline)) {
                ADD_FAILURE() << "no line on " << (stream == 0 ? "stdout" : "stderr")
                              << "; stdout holds [" << Rest(0) << "], stderr [" << Rest(1) << "]";
                return "";
            }
        }
    }

    // Reads what is there on either stream; false at the deadline or when both ended.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        pollfd fds[2];
        int n = 0;
        for (Stream& s : streams_)
            if (s.fd >= 0) fds[n++] = {s.fd, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (n == 0 || left.count() <= 0 || ::poll(fds, n, static_cast<int>(left.count())) <= 0)
            return false;
        for (int i = 0; i < n; ++i) {
            // POLLHUP is accepted with POLLIN because a pipe whose writer closed may report only
            // POLLHUP; the read then returns 0 and the stream is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            // fds is packed with open streams only, so its index need not match streams_; the
            // stream is found by descriptor.
            Stream& s = streams_[0].fd == fds[i].fd ? streams_[0] : streams_[1];
            char chunk[4096];
            // At most 4096 bytes per ready stream per call; anything more stays in the pipe and
            // poll reports it again on the next Fill.
            const ssize_t got = ::read(s.fd, chunk, sizeof chunk);
            if (got > 0) {
                s.buffer.append(chunk, static_cast<std::size_t>(got));
            } else {
                ::close(s.fd);
                s.fd = -1;
            }
        }
        return true;
    }

    // pid_ is -1 when there is no child to signal or reap; streams_[0] is stdout and streams_[1]
    // stderr, the indices Line and Rest take.
    pid_t pid_ = -1;
    Stream streams_[2];
};

// Every path a test uses is made under its own TempDir.
class Watch : public ::testing::Test {
  protected:
    TempDir dir_;
};

// how labels the style in SCOPED_TRACE output; save puts bytes at path in that style.
struct Save {
    const char* how;
    std::function<void(const std::string& path, const Bytes& bytes)> save;
};

// Tests elsewhere pick styles by index: kSaves[0] rewrites in place and kSaves[2] renames over.
// The truncating and deleting styles leave an empty or missing file for kWriterPause, longer than
// the watch's quiet period, before the full write, so one conversion per save means the watch
// waited for the writer instead of converting the gap.
const Save kSaves[] = {
    {"rewritten in place",
     [](const std::string& path, const Bytes& bytes) { WriteFile(path, bytes); }},
    {"truncated, then written a while later",
     [](const std::string& path, const Bytes& bytes) {
         ::close(::open(path.c_str(), O_WRONLY | O_TRUNC));
         std::this_thread::sleep_for(kWriterPause);
         WriteFile(path, bytes);
     }},
    {"written to a new file renamed over it",
     [](const std::string& path, const Bytes& bytes) {
         // The temporary file sits in the same folder as path, so rename replaces the watched name
         // in one step with a different file.
         const std::string temporary = path + ".swp";
         WriteFile(temporary, bytes);
         ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
     }},
    {"cut short while its writer pauses",
     [](const std::string& path, const Bytes& bytes) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
         // Half the picture, then a pause with the file still open, so for kWriterPause the watch
         // sees a cut-off picture.
         WriteAll(fd, bytes.data(), bytes.size() / 2);
         std::this_thread::sleep_for(kWriterPause);
         WriteAll(fd, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
         ::close(fd);
     }},
    {"deleted, then written anew a while later",
     [](const std::string& path, const Bytes& bytes) {
         std::filesystem::remove(path);
         std::this_thread::sleep_for(kWriterPause);
         WriteFile(path, bytes);
     }},
};

TEST_F(Watch, EachWayOfSavingConvertsOnceAndSigintEndsWithZero) {
    // The save styles write squares of side 5, 6, 7, 8 and 9 in turn, so the size line and the
    // map's first two bytes, checked below as width and height, tell which save was converted.
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "5", input});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 5");
    watch.ExpectConverted(input, target, 4);
    int side = 5;
    for (const Save& save : kSaves) {
        SCOPED_TRACE(save.how);
        save.save(input, Square(side));
        watch.ExpectConverted(input, target, side);
        const Bytes map = ReadFile(target);
        ASSERT_GE(map.size(), 2u);
        EXPECT_EQ(map[0], side);
        EXPECT_EQ(map[1], side);
        ++side;
    }
    // Any second conversion of a save above would come before this one's.
    WriteFile(input, Square(3));
    watch.ExpectConverted(input, target, 3);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
    // Only the picture and its map remain: the .swp is gone through the rename, and the watch left
    // no files of its own.
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"town.bin", "town.bmp"}));
}

// The edited picture renamed over the old one: with local variants only what is painted
// moves tiles.
TEST_F(Watch, WithLocalVariantsOnlyThePaintedCellsChange) {
    const std::string input = dir_.Write("town.bmp", FramesAndCorner(false)),
                      target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "5", "--variants", "local", input});
    EXPECT_EQ(watch.ErrLine(),
              "korvane-convert: watching 1 picture with seed 5 and local variants");
    watch.ExpectConverted(input, target, 24);
    // Converted once from the unpainted picture, so the comparison below sees only what the lime
    // corner changed.
    const Bytes before = ReadFile(target);
    kSaves[2].save(input, FramesAndCorner(true));
    watch.ExpectConverted(input, target, 24);
    const Bytes after = ReadFile(target);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::pair<int, int>> changed;
    // After the two bytes checked as width and height, each byte is one cell, row by row 24 wide,
    // so byte i is cell x = (i − 2) % 24, y = (i − 2) / 24; byte 527 is (21, 21).
    for (std::size_t i = 2; i < after.size(); ++i)
        if (after[i] != before[i]) changed.emplace_back((i - 2) % 24, (i - 2) / 24);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{21, 21}, {22, 21}, {21, 22}, {22, 22}}));
    EXPECT_EQ(watch.Stop(SIGINT), 0);
}

TEST_F(Watch, SigquitEndsTheWatchAsSigtermDoes) {
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "1", input});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 1");
    watch.ExpectConverted(input, target, 4);
    // SIGQUIT must end the watch with status 0 and nothing more on stderr, not the 131 that 128 +
    // SIGQUIT would give.
    EXPECT_EQ(watch.Stop(SIGQUIT), 0);
    EXPECT_EQ(watch.Rest(1), "");
}

TEST_F(Watch, ABadSaveKeepsTheLastGoodMapAndTheWatchGoesOn) {
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "1", input});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 1");
    watch.ExpectConverted(input, target, 4);
    const Bytes good = ReadFile(target);

    // Four bytes that start neither format: one error line, the last good map kept byte for byte,
    // and the next good save converts as usual.
    WriteFile(input, {'n', 'o', 'p', 'e'});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: " + input + ": neither a BMP nor a PNG file");
    EXPECT_EQ(ReadFile(target), good);

    WriteFile(input, Square(6));
    watch.ExpectConverted(input, target, 6);
    EXPECT_EQ(watch.Stop(SIGTERM), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
}

TEST_F(Watch, AWriterThatClosesBeforeTheSaveIsDoneIsWaitedForWithoutAWord) {
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "1", input});
    watch.ErrLine();
    watch.ExpectConverted(input, target, 4);
    const Bytes picture = Square(7);
    // Well within the quiet period between the two closes.
    for (const std::size_t first : {std::size_t{0}, std::size_t{20}, picture.size() / 2}) {
        // first = 0 closes the file empty, 20 cuts it inside the picture's start and half cuts it
        // in the pixels; the rest is appended through a second open, and each round must give
        // exactly one conversion of the whole 7 × 7 picture.
        SCOPED_TRACE(first);
        const int fd = ::open(input.c_str(), O_WRONLY | O_TRUNC);
        WriteAll(fd, picture.data(), first);
        ::close(fd);
        std::this_thread::sleep_for(20ms);
        const int again = ::open(input.c_str(), O_WRONLY | O_APPEND);
        WriteAll(again, picture.data() + first, picture.size() - first);
        ::close(again);
        watch.ExpectConverted(input, target, 7);
    }
    // Had any round been converted twice, its extra lines would come before this save's and fail
    // the expectations.
    WriteFile(input, Square(3));
    watch.ExpectConverted(input, target, 3);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
}

TEST_F(Watch, APictureLeftCutShortAfterItsCloseIsSaidOnceAndTheMapKept) {
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    Program watch({"--watch", "--seed", "1", input});
    watch.ErrLine();
    watch.ExpectConverted(input, target, 4);
    const Bytes good = ReadFile(target);
    const Bytes picture = Square(8);
    // The first 40 bytes, written and closed with nothing following, stay cut short; one error
    // line is expected and the map is kept.
    WriteFile(input, Bytes(picture.begin(), picture.begin() + 40));
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: " + input + ": the file ends inside its headers");
    EXPECT_EQ(ReadFile(target), good);
    // The full picture after the error shows the watch still runs; Rest(1) at the end shows the
    // error was not repeated.
    WriteFile(input, picture);
    watch.ExpectConverted(input, target, 8);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
}

TEST_F(Watch, OneSeedServesTheWholeWatchAndOnlyTheChangedPictureConverts) {
    const std::string town = dir_.Write("a/town.bmp", Frames()),
                      cave = dir_.Write("b/cave.bmp", Square(2));
    // The Tiled maps and their template land among the pictures, and must not wake the watch.
    Program watch({"--watch", "--tmx", town, cave});
    // With no --seed the program picks one and prints it; the regex captures it for the one-shot
    // run at the end.
    std::smatch seed;
    const std::string said = watch.ErrLine();
    ASSERT_TRUE(std::regex_match(
        said, seed, std::regex("korvane-convert: watching 2 pictures with seed (\\d+)")))
        << said;
    watch.ExpectConverted(town, dir_.Path("a/town.bin"), 24,
                          {dir_.Path("a/korvane-tileset.png"), dir_.Path("a/town.tmx")});
    watch.ExpectConverted(cave, dir_.Path("b/cave.bin"), 2,
                          {dir_.Path("b/korvane-tileset.png"), dir_.Path("b/cave.tmx")});
    const Bytes first = ReadFile(dir_.Path("a/town.bin"));

    // The same picture saved again must give the same map, so the seed is not drawn anew per pass;
    // only the Tiled map is saved again, not the tileset image.
    WriteFile(town, Frames());
    watch.ExpectConverted(town, dir_.Path("a/town.bin"), 24, {dir_.Path("a/town.tmx")});
    EXPECT_EQ(ReadFile(dir_.Path("a/town.bin")), first);
    // cave converts only after its own save: the town save above produced no cave lines, or they
    // would break this expectation.
    WriteFile(cave, Square(3));
    watch.ExpectConverted(cave, dir_.Path("b/cave.bin"), 3, {dir_.Path("b/cave.tmx")});
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");

    // The seed said is the one used.
    Program once({"-q", "--seed", seed[1].str(), "-o", dir_.Path("again"), town});
    EXPECT_EQ(once.Stop(), 0);
    EXPECT_EQ(ReadFile(dir_.Path("again.bin")), first);
}

TEST_F(Watch, ANewTilesetConvertsEveryPictureAgain) {
    const std::string a = dir_.Write("a.bmp", Square(2)), b = dir_.Write("maps/b.bmp", Square(3));
    const Bytes sheet = ReadFile(KORVANE_TILESET);
    const std::string tileset = dir_.Write("art/tiles.png", sheet);
    Program watch({"--watch", "--seed", "2", "--preview", "--tileset", tileset, a, b});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 2 pictures with seed 2");
    auto both = [&] {
        watch.ExpectConverted(a, dir_.Path("a.bin"), 2, {dir_.Path("a.preview.png")});
        watch.ExpectConverted(b, dir_.Path("maps/b.bin"), 3, {dir_.Path("maps/b.preview.png")});
    };
    both();
    // The same bytes renamed over the tileset still count as a new tileset, and both pictures
    // convert again in argument order.
    kSaves[2].save(tileset, sheet);
    both();
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
}

TEST_F(Watch, TheTilesetIsReadAgainOnlyWhenItChanges) {
    const std::string a = dir_.Write("a.bmp", Square(2));
    const Bytes sheet = ReadFile(KORVANE_TILESET);
    const std::string tileset = dir_.Write("art/tiles.png", sheet);
    Program watch({"--watch", "--seed", "2", "--preview", "--tileset", tileset, a});
    watch.ErrLine();
    watch.ExpectConverted(a, dir_.Path("a.bin"), 2, {dir_.Path("a.preview.png")});
    // rchar before a picture-only pass; that pass must read fewer bytes than the tileset holds, so
    // it cannot have read the tileset.
    const long before = watch.BytesRead();
    WriteFile(a, Square(3));
    watch.ExpectConverted(a, dir_.Path("a.bin"), 3, {dir_.Path("a.preview.png")});
    const long picture = watch.BytesRead() - before;
    EXPECT_LT(picture, static_cast<long>(sheet.size()));
    kSaves[2].save(tileset, sheet);
    watch.ExpectConverted(a, dir_.Path("a.bin"), 3, {dir_.Path("a.preview.png")});
    // Subtracting the picture pass from everything read since before leaves the tileset pass,
    // which must read at least the whole sheet.
    EXPECT_GE(watch.BytesRead() - before - picture, static_cast<long>(sheet.size()));
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(1), "");
}

// A picture painted from a string, a character a cell: '#' black, 'g' green, '.' white.
Bytes Painted(const std::vector<std::string>& rows) {
    // Any character other than '#' or 'g' paints white. The width comes from the first row, so
    // rows must be non-empty and of equal length.
    std::vector<std::uint32_t> px;
    for (const std::string& row : rows)
        for (char c : row) px.push_back(c == '#' ? 0x000000u : c == 'g' ? 0x008000u : 0xFFFFFFu);
    BmpFile f;
    f.width = static_cast<int>(rows[0].size());
    f.height = static_cast<int>(rows.size());
    f.pixelData = PackRows(f.width, f.height, 24, px);
    return f.Encode();
}

// Cuts the last four characters, ".bmp" in "a.bmp", and appends ".bin"; it assumes a
// four-character extension.
std::string TargetOf(const std::string& bmp) { return bmp.substr(0, bmp.size() - 4) + ".bin"; }

TEST_F(Watch, EveryPassWritesWhatAOneShotRunWrites) {
    // The green 4 × 4 blocks leave cells that no rule writes: they must hold a fresh
    // program's tile, not the walls of the save before.
    const std::vector<Bytes> saves = {
        Painted({"########", "########", "########", "########", "########", "########"}),
        Painted({"gggg....", "gggg.gg.", "gggg.gg.", "gggg....", "........", "####...."}),
        Painted({"..gggg..", "..gggg..", "..gggg..", "..gggg..", "#.#.#.#.", "########"}),
    };
    const std::string a = dir_.Write("a.bmp", saves[0]), b = dir_.Write("b.bmp", saves[1]);
    // Each call rewrites ref/copy.bmp and converts it in a fresh process with the watch's seed 9,
    // giving the map a one-shot run makes.
    const auto oneShot = [&](const Bytes& picture) {
        const std::string copy = dir_.Write("ref/copy.bmp", picture);
        Program once({"-q", "--seed", "9", copy});
        EXPECT_EQ(once.Stop(), 0);
        return ReadFile(dir_.Path("ref/copy.bin"));
    };
    Program watch({"--watch", "--seed", "9", a, b});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 2 pictures with seed 9");
    for (const std::string& input : {a, b}) {
        EXPECT_EQ(watch.OutLine(), "File opened : " + input);
        EXPECT_EQ(watch.OutLine(), "Size : Y=6 X=8");
        EXPECT_EQ(watch.OutLine(), "File saved : " + TargetOf(input));
    }
    // saves[0] and saves[2] come back after other content, so anything a pass kept from the one
    // before would show as a difference from the fresh run.
    for (const Bytes& save : {saves[1], saves[2], saves[0], saves[2]}) {
        WriteFile(a, save);
        EXPECT_EQ(watch.OutLine(), "File opened : " + a);
        EXPECT_EQ(watch.OutLine(), "Size : Y=6 X=8");
        EXPECT_EQ(watch.OutLine(), "File saved : " + TargetOf(a));
        EXPECT_EQ(ReadFile(dir_.Path("a.bin")), oneShot(save));
    }
    // b was never saved again, so its first map must still equal a fresh run on saves[1].
    EXPECT_EQ(ReadFile(dir_.Path("b.bin")), oneShot(saves[1]));
    EXPECT_EQ(watch.Stop(SIGINT), 0);
}

TEST_F(Watch, ASignalWhileAnInputIsWrittenAbandonsItAndEndsTheWatch) {
    // A 255 × 255 map drawn 64 pixels a tile takes seconds to draw and encode.
    std::vector<std::string> rows(255, std::string(255, '.'));
    // Every third of the 255 rows is black, the rest white.
    for (int y = 0; y < 255; y += 3) rows[y] = std::string(255, '#');
    const std::string town = dir_.Write("town.bmp", Painted(rows));
    // The stale map and preview are written before the watch starts; the SIGTERM 200 ms in lands
    // during the first conversion, and both must survive byte for byte with no temporary files
    // left beside them.
    const Bytes oldMap{9, 9, 9}, oldPreview{7};
    WriteFile(dir_.Path("town.bin"), oldMap);
    WriteFile(dir_.Path("town.preview.png"), oldPreview);
    Program watch({"--watch", "--seed", "3", "--preview", "--tileset", KORVANE_TILESET, "--scale",
                   "4", town});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 3");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(watch.Stop(SIGTERM), 0);
    EXPECT_EQ(ReadFile(dir_.Path("town.bin")), oldMap);
    EXPECT_EQ(ReadFile(dir_.Path("town.preview.png")), oldPreview);
    EXPECT_EQ(dir_.Entries(),
              (std::vector<std::string>{"town.bin", "town.bmp", "town.preview.png"}));
}

TEST_F(Watch, TheReportAndTheDepfileHoldEveryInputAfterEachPass) {
    const std::string a = dir_.Write("a.bmp", Square(2)), b = dir_.Write("b.bmp", Square(3));
    const std::string report = dir_.Path("r.json"), depfile = dir_.Path("m.d");
    Program watch({"--watch", "--seed", "4", "--report", report, "--depfile", depfile, a, b});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 2 pictures with seed 4");
    watch.ExpectConverted(a, dir_.Path("a.bin"), 2);
    watch.ExpectConverted(b, dir_.Path("b.bin"), 3);
    WriteFile(b, Square(5));
    watch.ExpectConverted(b, dir_.Path("b.bin"), 5);
    // The report follows the pass's log lines; wait for it rather than for a time.
    const auto read = [&] {
        const Bytes bytes = ReadFile(report);
        return std::string(bytes.begin(), bytes.end());
    };
    std::string text = read();
    // Up to 200 reads 50 ms apart, about 10 seconds, until the report shows b's new width of 5.
    for (int i = 0; i < 200 && text.find("\"width\": 5") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        text = read();
    }
    EXPECT_EQ(watch.Stop(SIGTERM), 0);
    // The report still lists a, which this pass did not convert, along with the changed b.
    EXPECT_NE(text.find("\"picture\": \"" + a + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"width\": 5"), std::string::npos) << text;
    const Bytes rules = ReadFile(depfile);
    // One make rule per picture, "map: picture", in argument order, rewritten whole after the
    // pass.
    EXPECT_EQ(std::string(rules.begin(), rules.end()),
              dir_.Path("a.bin") + ": " + a + "\n" + dir_.Path("b.bin") + ": " + b + "\n");
}

TEST_F(Watch, ALinkIsFollowedToTheFolderOfItsPicture) {
    const std::string real = dir_.Write("art/town.bmp", Square(2)), link = dir_.Path("town.bmp");
    // A relative link resolved from its own folder, so town.bmp names art/town.bmp.
    std::filesystem::create_symlink("art/town.bmp", link);
    Program watch({"--watch", link});
    watch.ErrLine();
    watch.ExpectConverted(link, dir_.Path("town.bin"), 2);
    // The output still names the link, and the map is written beside the link, not beside the
    // picture in art/.
    kSaves[2].save(real, Square(3)); // renamed over, in the folder the link does not show
    watch.ExpectConverted(link, dir_.Path("town.bin"), 3);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
}

// Every regular file under the folder, reached through links, but the one named.
std::map<std::string, Bytes> FilesBut(const TempDir& dir, const std::string& but) {
    // Keys are full paths and values contents, so comparing two snapshots shows any file created,
    // deleted or changed other than but.
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && entry.path() != but)
            files[entry.path().string()] = ReadFile(entry.path().string());
    return files;
}

// Each '@' in text stands for the folder, as a prefix of a name in it.
std::string In(const TempDir& dir, std::string text) {
    // Each '@' becomes dir.Path(""), and the search resumes after the inserted folder, so an '@'
    // inside the folder's own path is not replaced again. "@x.bmp" becomes dir.Path("") followed
    // by "x.bmp".
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        const std::string folder = dir.Path("");
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

// A case's description as a test's name.
std::string CaseName(const std::string& what) {
    // Keeps only letters and digits, which gtest accepts in parameter names: "two INPUTs that make
    // one map" becomes "twoINPUTsthatmakeonemap".
    std::string name;
    for (const char c : what)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// One refused setup: the pictures made, the arguments, what the first pass prints, an optional
// change after it, then which input is saved and what that save prints.
struct Clash {
    const char* what;
    std::vector<std::string> args;     // '@' is the folder
    std::vector<std::string> pictures; // each a 2 × 2 picture in the folder
    // stdout lines of the first pass, in order.
    std::vector<std::string> startOut;
    std::vector<std::string> startErr;          // after the watching line
    std::function<void(const TempDir&)> change; // made after the first pass, if any
    std::string saved;                          // the INPUT saved then
    // stderr lines expected after saved is rewritten: the refusal is said again on that pass.
    std::vector<std::string> savedErr;
};

// Cases where a map, preview, Tiled map, report or depfile would land on an INPUT; the report and
// depfile cases convert nothing, so they print no stdout lines. In the last, a.preview.png becomes
// a link to b.bmp after the first pass, so a's next preview would be written through it onto
// b.bmp.
const Clash kClashes[] = {
    {"a preview over a picture among the INPUTs",
     {"--preview", "@x.bmp", "@x.preview.png"},
     {"x.bmp", "x.preview.png"},
     {"File opened : @x.preview.png", "Size : Y=2 X=2", "File saved : @x.preview.bin",
      "File saved : @x.preview.preview.png"},
     {"korvane-convert: @x.bmp would write @x.preview.png over the picture @x.preview.png; "
      "@x.bmp is not converted"},
     nullptr,
     "x.bmp",
     {"korvane-convert: @x.bmp would write @x.preview.png over the picture @x.preview.png; "
      "@x.bmp is not converted"}},
    {"two INPUTs that make one map",
     {"@a.bmp", "@a.png"},
     {"a.bmp", "a.png"},
     {"File opened : @a.bmp", "Size : Y=2 X=2", "File saved : @a.bin"},
     {"korvane-convert: @a.png and @a.bmp both make @a.bin; @a.png is not converted"},
     nullptr,
     "a.png",
     {"korvane-convert: @a.png and @a.bmp both make @a.bin; @a.png is not converted"}},
    {"the report named as a picture among the INPUTs",
     {"--report", "@b.png", "@a.bmp", "@b.png"},
     {"a.bmp", "b.png"},
     {},
     {"korvane-convert: the report @b.png is the picture @b.png; nothing is converted"},
     nullptr,
     "a.bmp",
     {"korvane-convert: the report @b.png is the picture @b.png; nothing is converted"}},
    {"the depfile named as a picture among the INPUTs",
     {"--depfile", "@c.png", "@a.bmp", "@c.png"},
     {"a.bmp", "c.png"},
     {},
     {"korvane-convert: the depfile @c.png is the picture @c.png; nothing is converted"},
     nullptr,
     "a.bmp",
     {"korvane-convert: the depfile @c.png is the picture @c.png; nothing is converted"}},
    {"a Tiled map over a picture among the INPUTs",
     {"--tmx", "@e.bmp", "@e.tmx"},
     {"e.bmp", "e.tmx"},
     {},
     {"korvane-convert: @e.bmp would write @e.tmx over the picture @e.tmx; @e.bmp is not "
      "converted",
      "korvane-convert: @e.tmx is the picture itself; @e.tmx is not converted"},
     nullptr,
     "e.bmp",
     {"korvane-convert: @e.bmp would write @e.tmx over the picture @e.tmx; @e.bmp is not "
      "converted"}},
    {"a link to another INPUT made where a preview goes",
     {"--preview", "@a.bmp", "@b.bmp"},
     {"a.bmp", "b.bmp"},
     {"File opened : @a.bmp", "Size : Y=2 X=2", "File saved : @a.bin",
      "File saved : @a.preview.png", "File opened : @b.bmp", "Size : Y=2 X=2",
      "File saved : @b.bin", "File saved : @b.preview.png"},
     {},
     [](const TempDir& dir) {
         // Removed first because create_symlink fails on a name that already exists.
         std::filesystem::remove(dir.Path("a.preview.png"));
         std::filesystem::create_symlink("b.bmp", dir.Path("a.preview.png"));
     },
     "a.bmp",
     {"korvane-convert: @a.bmp would write @a.preview.png over the picture @b.bmp; @a.bmp is "
      "not converted"}},
};

// gtest prints a parameter with this in failure messages, showing the case's description instead
// of the struct's bytes.
void PrintTo(const Clash& clash, std::ostream* out) { *out << clash.what; }

class WatchClash : public Watch, public ::testing::WithParamInterface<Clash> {};

TEST_P(WatchClash, StaysRefusedOnEveryPassWithItsFilesUntouched) {
    const Clash& clash = GetParam();
    for (const std::string& picture : clash.pictures) dir_.Write(picture, Square(2));
    std::vector<std::string> args{"--watch", "--seed", "1"};
    for (const std::string& arg : clash.args) args.push_back(In(dir_, arg));
    Program watch(args);
    // Every case makes two pictures, so the plural line fits them all.
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching " +
                                   std::to_string(clash.pictures.size()) + " pictures with seed 1");
    for (const std::string& line : clash.startOut) EXPECT_EQ(watch.OutLine(), In(dir_, line));
    for (const std::string& line : clash.startErr) EXPECT_EQ(watch.ErrLine(), In(dir_, line));
    if (clash.change) clash.change(dir_);
    const std::string saved = dir_.Path(clash.saved);
    // Snapshot taken after the first pass and any change, leaving out the input that is about to
    // be rewritten.
    const std::map<std::string, Bytes> before = FilesBut(dir_, saved);

    WriteFile(saved, Square(3));
    for (const std::string& line : clash.savedErr) EXPECT_EQ(watch.ErrLine(), In(dir_, line));
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
    // Apart from the saved input, not one file was created, deleted or changed by the refused
    // pass.
    EXPECT_EQ(FilesBut(dir_, saved), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchClash, ::testing::ValuesIn(kClashes),
                         [](const auto& info) { return CaseName(info.param.what); });

// What a watched name reaches through links: one/ at the start, two/ once a link is
// pointed there, each folder holding a picture and a tileset.
struct LinkCase {
    // Describes the case in test names and failure messages.
    const char* what;
    // Made in this order, each relative to the folder it sits in.
    std::vector<std::pair<std::string, std::string>> links; // name → what it names, in order
    std::string input;
    std::string tileset;
    // One name from links and the new target it is renamed to point at.
    std::pair<std::string, std::string> repoint; // a link of links, pointed elsewhere
    std::string saved;                           // in two/, saved afterwards
};

// Each repoint moves a name from one/ to two/, and two/ holds a different picture and the numbered
// tileset, so converting through a stale resolution would differ from the reference run.
const LinkCase kLinks[] = {
    {"an INPUT that is a link",
     {{"town.bmp", "one/town.bmp"}},
     "town.bmp",
     "one/tiles.png",
     {"town.bmp", "two/town.bmp"},
     "two/town.bmp"},
    {"an INPUT in a linked folder",
     {{"maps", "one"}},
     "maps/town.bmp",
     "one/tiles.png",
     {"maps", "two"},
     "two/town.bmp"},
    {"an INPUT that links to a link",
     {{"current.bmp", "one/town.bmp"}, {"town.bmp", "current.bmp"}},
     "town.bmp",
     "one/tiles.png",
     {"current.bmp", "two/town.bmp"},
     "two/town.bmp"},
    {"a tileset that is a link",
     {{"tiles.png", "one/tiles.png"}},
     "one/town.bmp",
     "tiles.png",
     {"tiles.png", "two/tiles.png"},
     "two/tiles.png"},
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.what; }

class WatchLink : public Watch, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WatchLink, IsResolvedAgainWhenItChangesAndConvertedFromWhatItNowNames) {
    const LinkCase& c = GetParam();
    const Bytes sheet = ReadFile(KORVANE_TILESET), numbered = ReadFile(KORVANE_NUMBERED_TILESET);
    dir_.Write("one/town.bmp", Square(2));
    dir_.Write("two/town.bmp", Square(3));
    dir_.Write("one/tiles.png", sheet);
    dir_.Write("two/tiles.png", numbered);
    for (const auto& [name, target] : c.links)
        std::filesystem::create_symlink(target, dir_.Path(name));
    const std::string input = dir_.Path(c.input), tileset = dir_.Path(c.tileset);
    // Map and preview names come from the watched name, not from what it resolves to.
    const std::string target = TargetOf(input),
                      preview = target.substr(0, target.size() - 4) + ".preview.png";
    std::filesystem::create_directory(dir_.Path("ref"));
    Program watch({"--watch", "--seed", "6", "--preview", "--tileset", tileset, input});
    // The watch's files are those of one run on the files the links name now.
    const auto converted = [&] {
        EXPECT_EQ(watch.OutLine(), "File opened : " + input);
        EXPECT_EQ(watch.OutLine().rfind("Size : ", 0), 0u);
        EXPECT_EQ(watch.OutLine(), "File saved : " + target);
        EXPECT_EQ(watch.OutLine(), "File saved : " + preview);
        // The reference run uses the canonical paths of what the links name at this moment, with
        // the same seed.
        Program once({"-q", "--seed", "6", "--preview", "--tileset",
                      std::filesystem::canonical(tileset).string(), "-o", dir_.Path("ref/copy"),
                      std::filesystem::canonical(input).string()});
        EXPECT_EQ(once.Stop(), 0);
        EXPECT_EQ(ReadFile(target), ReadFile(dir_.Path("ref/copy.bin")));
        EXPECT_EQ(ReadFile(preview), ReadFile(dir_.Path("ref/copy.preview.png")));
    };
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 6");
    converted();

    // Pointed elsewhere in one step, as ln -sf does it.
    const std::string temporary = dir_.Path("link.new");
    // A new link renamed over the old name replaces it in one step, so the watched name never goes
    // missing.
    std::filesystem::create_symlink(c.repoint.second, temporary);
    std::filesystem::rename(temporary, dir_.Path(c.repoint.first));
    converted();
    // The tileset case rewrites two/tiles.png with the first sheet, a different tileset from the
    // numbered one there; the others rewrite two/town.bmp with a 4 × 4 square.
    kSaves[0].save(dir_.Path(c.saved), c.saved.ends_with(".png") ? sheet : Square(4));
    converted();
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(0), "");
    EXPECT_EQ(watch.Rest(1), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchLink, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST_F(Watch, AnIdleWatchWakesForNothing) {
    const std::string input = dir_.Write("town.bmp", Square(2));
    Program watch({"--watch", input});
    watch.ErrLine();
    watch.ExpectConverted(input, dir_.Path("town.bin"), 2);
    std::this_thread::sleep_for(200ms); // back in its wait
    // Any timer or polling wake-up in the next 500 ms would raise the count of voluntary switches.
    const long before = watch.Sleeps();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(watch.Sleeps(), before);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
}

TEST_F(Watch, AFolderThatCannotBeWatchedIsAnErrorNamedEscaped) {
    // The error names the folder holding the missing picture, with the newline printed as \x0A so
    // the message stays on one line, and the program exits with status 1.
    Program watch({"--watch", dir_.Path("no\nsuch/town.bmp")});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: cannot watch " + dir_.Path("no\\x0Asuch") +
                                   ": No such file or directory");
    EXPECT_EQ(watch.Stop(), 1);
}

TEST_F(Watch, AFileKorvaneDrewIsSkippedOnceAndIsInNoOnesWay) {
    const std::string a = dir_.Write("a.bmp", Square(4)), preview = dir_.Path("a.preview.png");
    // A one-shot run draws a.preview.png first, so the watch is started with a file it drew among
    // its INPUTs.
    Program once({"-q", "--seed", "3", "--preview", a});
    EXPECT_EQ(once.Stop(), 0);
    Program watch({"--watch", "--seed", "3", "--preview", a, preview});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 2 pictures with seed 3");
    EXPECT_EQ(watch.ErrLine(),
              "korvane-convert: warning: " + preview + " is a preview Korvane drew; skipped");
    watch.ExpectConverted(a, dir_.Path("a.bin"), 4, {preview});
    // Each new preview is a change to an INPUT the watch skips again, without a word.
    for (const int side : {5, 6}) {
        WriteFile(a, Square(side));
        watch.ExpectConverted(a, dir_.Path("a.bin"), side, {preview});
    }
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(1), "");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"a.bin", "a.bmp", "a.preview.png"}));
}

// Another call on the folder stands at its test-only pause, holding the folder's lock,
// while the watch's pass waits for it; each pass takes the lock anew.
TEST_F(Watch, EveryPassWaitsForAnotherCallWritingInItsFolder) {
    const std::string input = dir_.Write("town.bmp", Square(4)), target = dir_.Path("town.bin");
    const std::string other = dir_.Write("other.bmp", Square(2)), pause = dir_.Path("pause");
    // KORVANE_TEST_PAUSE is set only around the spawn, so only the other call inherits it; the
    // pause file appearing shows the call has reached its pause while holding the folder.
    const auto holdFolder = [&] {
        ::setenv("KORVANE_TEST_PAUSE", pause.c_str(), 1);
        // Held through a unique_ptr because Program can be neither copied nor moved, yet the
        // lambda must return it and the test reassigns it.
        auto call = std::make_unique<Program>(std::vector<std::string>{"-q", "--seed", "1", other});
        ::unsetenv("KORVANE_TEST_PAUSE");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(pause) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(std::filesystem::exists(pause)) << "the other call never paused";
        return call;
    };
    const std::string waiting =
        "korvane-convert: waiting for another Korvane call writing in " + dir_.path().string();
    auto call = holdFolder();
    Program watch({"--watch", "--seed", "5", input});
    EXPECT_EQ(watch.ErrLine(), "korvane-convert: watching 1 picture with seed 5");
    // The watch's first pass meets the held folder and says it is waiting before converting
    // anything.
    EXPECT_EQ(watch.ErrLine(), waiting);
    // Removing the pause file lets the other call finish and free the folder; only then can the
    // watch's conversion lines follow.
    std::filesystem::remove(pause);
    EXPECT_EQ(call->Stop(), 0);
    watch.ExpectConverted(input, target, 4);

    call = holdFolder();
    WriteFile(input, Square(3));
    // The second save waits for a fresh hold, so the waiting line appears a second time.
    EXPECT_EQ(watch.ErrLine(), waiting);
    std::filesystem::remove(pause);
    EXPECT_EQ(call->Stop(), 0);
    watch.ExpectConverted(input, target, 3);
    EXPECT_EQ(watch.Stop(SIGINT), 0);
    EXPECT_EQ(watch.Rest(1), "");
}

} // namespace
} // namespace korvane::test
