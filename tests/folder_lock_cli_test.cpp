// Calls at once on one folder, through the built korvane-convert and its test-only pause
// (KORVANE_TEST_PAUSE): a paused call holds its folders' locks, and the test acts while
// it waits.
#include "folder_lock.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

const std::string Picture = KORVANE_SOURCE_DIR "/examples/town.bmp";

std::string Text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Waits for what the programs do, not for a time: the deadline only ends a test that
// would otherwise hang.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// korvane-convert's command line with args.
std::vector<std::string> Convert(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_CONVERT);
    return args;
}

// A program (korvane-convert) running, its standard error in a file; pause, when given,
// names the file the call makes at each pause and waits on until it is removed.
class Call {
  public:
    Call(const TempDir& dir, const std::string& name, std::vector<std::string> args,
         const std::string& pause = "")
        : err_(dir.Path(name + ".stderr")) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("KORVANE_TEST_PAUSE=", 0) != 0) variables.push_back(*e);
        if (!pause.empty()) variables.push_back("KORVANE_TEST_PAUSE=" + pause);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    int Wait() {
        if (!Eventually([this] { return !Running(); })) ADD_FAILURE() << "the call never ended";
        return status_;
    }
    std::string Err() const { return Text(err_); }

  private:
    std::string err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FolderLock : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_.Path("out"));
        pause_ = dir_.Path("pause");
    }
    // Waits until the call stands at its pause; false if it ended instead.
    bool Paused(Call& call) {
        return Eventually([&] { return fs::exists(pause_) || !call.Running(); }) &&
               fs::exists(pause_);
    }
    TempDir dir_;
    std::string pause_;
};

TEST_F(FolderLock, ASecondCallWaitsForTheFolderAndTheSetsStayWhole) {
    fs::create_directory(dir_.Path("ref"));
    const auto args = [&](const char* seed, const std::string& folder) {
        return std::vector<std::string>{"-q",    "--seed", seed,   "--preview", "--tmx",
                                        "--tmj", "-d",     folder, Picture};
    };
    // What the second call writes on its own.
    Call reference(dir_, "reference", Convert(args("2", dir_.Path("ref"))));
    ASSERT_EQ(reference.Wait(), 0) << reference.Err();
    // Another name of the same folder takes the same lock.
    fs::create_directory_symlink("out", dir_.Path("same"));

    Call first(dir_, "first", Convert(args("1", dir_.Path("out"))), pause_);
    ASSERT_TRUE(Paused(first)) << first.Err();
    Call second(dir_, "second", Convert(args("2", dir_.Path("same"))));
    const std::string waiting =
        "korvane-convert: waiting for another Korvane call writing in " + dir_.Path("same") + "\n";
    ASSERT_TRUE(Eventually(
        [&] { return !second.Running() || second.Err().find(waiting) != std::string::npos; }));
    EXPECT_TRUE(second.Running()) << "the second call did not wait: " << second.Err();
    EXPECT_EQ(Entries(dir_.Path("out")), std::vector<std::string>{}); // neither has written

    fs::remove(pause_);
    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    // The second call planned once the first was done: every file is its own.
    EXPECT_EQ(Entries(dir_.Path("out")), Entries(dir_.Path("ref")));
    for (const std::string& name : Entries(dir_.Path("ref")))
        EXPECT_EQ(ReadFile(dir_.Path("out/" + name)), ReadFile(dir_.Path("ref/" + name))) << name;
    EXPECT_EQ(Count(second.Err(), "waiting"), 1u) << second.Err();
    EXPECT_EQ(Count(first.Err(), "waiting"), 0u) << first.Err();
}

TEST_F(FolderLock, ACallOnAnotherFolderDoesNotWait) {
    fs::create_directory(dir_.Path("other"));
    Call first(dir_, "first", Convert({"-q", "--seed", "1", "-d", dir_.Path("out"), Picture}),
               pause_);
    ASSERT_TRUE(Paused(first)) << first.Err();
    Call second(dir_, "second", Convert({"-q", "--seed", "1", "-d", dir_.Path("other"), Picture}));
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(Entries(dir_.Path("other")), std::vector<std::string>{"town.bin"});
    fs::remove(pause_);
    EXPECT_EQ(first.Wait(), 0) << first.Err();
}

// The output folder renamed away and made anew at a pause: the INPUTs still to be written
// fail, naming the folder, and write into neither folder; those written before stay.
TEST_F(FolderLock, AFolderReplacedDuringTheCallFailsTheInputsLeftToWrite) {
    struct Case {
        int replacedAt; // the pause, one per INPUT, at which the folder is replaced
        std::vector<std::string> failed;
        std::vector<std::string> old; // what the folder renamed away holds
    };
    const Case cases[] = {
        {1, {"a.bmp", "b.bmp"}, {}},
        {2, {"b.bmp"}, {"a.bin", "a.tmx", "korvane-tileset.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("replaced at pause " + std::to_string(c.replacedAt));
        TempDir dir;
        const std::string out = dir.Path("out"), old = dir.Path("old"), pause = dir.Path("pause");
        fs::create_directory(out);
        fs::copy_file(Picture, dir.Path("a.bmp"));
        fs::copy_file(Picture, dir.Path("b.bmp"));
        Call call(dir, "call",
                  Convert({"-q", "--seed", "1", "--tmx", "-d", out, dir.Path("a.bmp"),
                           dir.Path("b.bmp")}),
                  pause);
        for (int at = 1; at <= 2; ++at) {
            ASSERT_TRUE(Eventually([&] { return fs::exists(pause) || !call.Running(); }));
            ASSERT_TRUE(fs::exists(pause)) << "no pause " << at << ": " << call.Err();
            if (at == c.replacedAt) {
                fs::rename(out, old);
                fs::create_directory(out);
            }
            fs::remove(pause);
        }
        EXPECT_EQ(call.Wait(), 1);
        const std::string err = call.Err();
        for (const std::string& input : c.failed)
            EXPECT_EQ(Count(err, "korvane-convert: Cannot write into " + out +
                                     ": the folder was moved or replaced while the call ran; " +
                                     dir.Path(input) + " is not converted\n"),
                      1u)
                << err;
        EXPECT_EQ(Count(err, "Cannot write"), c.failed.size()) << err;
        EXPECT_EQ(Entries(out), std::vector<std::string>{});
        EXPECT_EQ(Entries(old), c.old);
    }
}

// The folders of the renaming test and the locks its hook holds as other calls.
struct Renaming {
    std::string lower, upper; // folders the other calls hold; lower sorts first
    std::string renamed;      // the call's second folder, renamed to lower's name
    int lowerFd = -1, upperFd = -1;
    std::vector<std::string> waited;
    bool cycle = false; // the call holds upper and waits for lower, held by one waiting for upper
};
Renaming renaming;

int HoldFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << folder;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << folder;
    return fd;
}

// A folder renamed while the call waits for another folder's lock: the call locks the
// folder it put in order, never what bears its name by then, or it could wait for a call
// that waits for it.
TEST_F(FolderLock, AFolderRenamedWhileTheCallWaitsCannotMakeTwoCallsWaitForEachOther) {
    std::vector<std::pair<ino_t, std::string>> folders;
    for (const char* name : {"f1", "f2", "f3"}) {
        const std::string path = dir_.Path(name);
        fs::create_directory(path);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        folders.emplace_back(st.st_ino, path);
    }
    std::sort(folders.begin(), folders.end()); // the order the locks are taken in
    const std::string low = folders[0].second, middle = folders[1].second, high = folders[2].second;
    renaming = {low, middle, high, -1, HoldFolder(middle), {}, false};
    SetFolderLockTestHook([](const std::string& folder) {
        renaming.waited.push_back(folder);
        if (renaming.waited.size() == 1) {
            // While the call waits for the middle folder, the lowest takes the high one's
            // name and another call holds it, waiting next for the middle one.
            fs::rename(renaming.renamed, renaming.renamed + ".old");
            fs::rename(renaming.lower, renaming.renamed);
            renaming.lowerFd = HoldFolder(renaming.renamed);
            ::close(std::exchange(renaming.upperFd, -1));
            return;
        }
        const int middleFd = ::open(renaming.upper.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        renaming.cycle = ::flock(middleFd, LOCK_EX | LOCK_NB) != 0;
        ::close(middleFd);
        ::close(std::exchange(renaming.lowerFd, -1)); // ends the wait the test would hang in
    });
    {
        FolderLocks locks;
        locks.Take({middle + "/a.bin", high + "/a.bin"}, nullptr);
        SetFolderLockTestHook(nullptr);
        EXPECT_FALSE(renaming.cycle)
            << "the call waits for " << renaming.waited.back() << " while holding " << middle;
        EXPECT_EQ(renaming.waited, std::vector<std::string>{middle});
        EXPECT_NO_THROW(locks.CheckUnchanged(middle + "/a.bin"));
        EXPECT_THROW(locks.CheckUnchanged(high + "/a.bin"), std::runtime_error);
    }
    if (renaming.lowerFd >= 0) ::close(renaming.lowerFd);
}

// Each folder's lock holds a descriptor: a call over more folders than it may open
// descriptors locks those it has room for and still writes every one.
TEST_F(FolderLock, ACallOverMoreFoldersThanDescriptorsConvertsThemAll) {
    std::string inputs;
    for (int i = 0; i < 60; ++i) {
        const std::string folder = dir_.Path("d" + std::to_string(i));
        fs::create_directory(folder);
        fs::copy_file(Picture, folder + "/t.bmp");
        inputs += " " + folder + "/t.bmp";
    }
    Call call(dir_, "call",
              {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" -q --seed 1 --preview" + inputs,
               KORVANE_CONVERT});
    EXPECT_EQ(call.Wait(), 0) << call.Err();
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(Entries(dir_.Path("d" + std::to_string(i))),
                  (std::vector<std::string>{"t.bin", "t.bmp", "t.preview.png"}));
}

} // namespace
} // namespace korvane::test
