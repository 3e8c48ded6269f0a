/*
 * Tests on Windows that saves replace files by their exact bytes. These saves are done alone by
 * WriteFileAtomic or as a set by FileTransaction, whose Stage writes temporaries and whose Commit
 * renames them over the targets. SetSaveTestHooks sets one process-wide hook set to make a rename
 * fail, to lack hard links, or to run a callback after each step. Tests clear it with an empty set
 * before checking files, so later tests run without hooks. The kill test starts this same
 * executable again to run a disabled test that ends itself at a chosen step. The parent then
 * checks every name and that RemoveLeftoverTemporaries clears the ".kv" temporaries that were
 * left.
 */
#include "atomic_save.hpp"
#include "input_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <windows.h>

namespace korvane {
namespace {

// Copies each char of the text as one byte, so 0x1A and CR LF pairs reach the file unchanged.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads the whole file in binary mode, so no line-break translation hides a wrong save.
std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts entries in the folder itself, not in subfolders; used to show that no temporary or second
// name is left.
std::size_t Entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicSaveOnWindows, ReplacesTheBytesExactlyAndLeavesNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.Path("map.bin");
    // Line breaks and 0x1A, which text mode would change or stop at.
    const auto first = Bytes("a\nb\r\nc\x1A"
                             "d");
    WriteFileAtomic(path, first);
    EXPECT_EQ(Read(path), first);
    const auto second = Bytes("\r\n\x1A\n");
    WriteFileAtomic(path, second);
    EXPECT_EQ(Read(path), second);
    // A single entry: the second save replaced map.bin and left no temporary beside it.
    EXPECT_EQ(Entries(dir.path()), 1u);
}

// ExistingFile and ReplaceableFile give comparable identities, and a backslash or a forward slash
// must lead to the same one.
TEST(AtomicSaveOnWindows, BothSeparatorsReachTheSameFile) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("a.bin"), Bytes("x"));
    const std::string backslashed = dir.path().string() + "\\a.bin";
    const std::string slashed = dir.path().generic_string() + "/a.bin";
    ASSERT_TRUE(ExistingFile(backslashed));
    EXPECT_EQ(ExistingFile(backslashed), ExistingFile(slashed));
    EXPECT_EQ(ReplaceableFile(backslashed), ReplaceableFile(slashed));
    WriteFileAtomic(backslashed, Bytes("y"));
    EXPECT_EQ(Read(slashed), Bytes("y"));
}

TEST(AtomicSaveOnWindows, TwoFilesHaveTwoIdentities) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("a.bin"), Bytes("x"));
    WriteFileAtomic(dir.Path("b.bin"), Bytes("x"));
    EXPECT_NE(ExistingFile(dir.Path("a.bin")), ExistingFile(dir.Path("b.bin")));
    // ReplaceableFile gives an identity for names that do not exist yet, while ExistingFile of a
    // missing name is false.
    EXPECT_NE(ReplaceableFile(dir.Path("c.bin")), ReplaceableFile(dir.Path("d.bin")));
    // One file not there yet, spelt in two cases, is one file on Windows.
    EXPECT_EQ(ReplaceableFile(dir.Path("New.bin")), ReplaceableFile(dir.Path("new.BIN")));
    EXPECT_FALSE(ExistingFile(dir.Path("c.bin")));
}

TEST(AtomicSaveOnWindows, AFailedRenamePutsBackTheFilesRenamedBefore) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("old.bin"), Bytes("old"));
    // failRename = 2 makes a rename fail during the commit of two staged files, and the commit
    // must throw.
    SetSaveTestHooks({.failRename = 2});
    {
        FileTransaction files;
        files.Stage(dir.Path("old.bin"), Bytes("new"));
        files.Stage(dir.Path("fresh.bin"), Bytes("fresh"));
        EXPECT_THROW(files.Commit(), std::runtime_error);
    }
    SetSaveTestHooks({});
    // old.bin has its old bytes again, fresh.bin never appears, and one entry means no temporary
    // or second name is left once the transaction has gone out of scope.
    EXPECT_EQ(Read(dir.Path("old.bin")), Bytes("old"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("fresh.bin")));
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(AtomicSaveOnWindows, RefusesAFolderAndAMissingFolder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path("sub"));
    // A folder cannot be the target of a save.
    EXPECT_THROW(WriteFileAtomic(dir.Path("sub"), Bytes("x")), std::runtime_error);
    try {
        WriteFileAtomic(dir.Path("missing/a.bin"), Bytes("x"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The message names the full path and the system's reason.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write " + dir.Path("missing/a.bin") + ": No such file or directory");
    }
}

// The set the kill tests commit over two old files: a new map, a new preview and a file
// not there before.
const std::pair<const char*, std::string_view> killedSet[] = {
    {"a.bin", "new map"}, {"a.preview.png", "new preview"}, {"a.tmj", "new tmj"}};
// a.tmj has no old file, so it may be absent after a kill but must never be empty or partial.
const std::pair<const char*, std::string_view> oldFiles[] = {{"a.bin", "old map"},
                                                             {"a.preview.png", "old preview"}};

// Run in a child process by the test below: commits killedSet in KORVANE_KILL_DIR and
// ends the process from outside, as Task Manager would, at step KORVANE_KILL_STEP.
TEST(AtomicSaveOnWindows, DISABLED_KilledChild) {
    const char* folder = std::getenv("KORVANE_KILL_DIR");
    ASSERT_NE(folder, nullptr);
    // Static, so the lambda with an empty capture list can still read it.
    static int killAt = std::atoi(std::getenv("KORVANE_KILL_STEP"));
    SetSaveTestHooks({.afterStep = [](int step) {
        // Exit code 9 lets the parent tell a kill from a commit that ran to the end, which exits
        // 0.
        if (step == killAt) ::TerminateProcess(::GetCurrentProcess(), 9);
    }});
    FileTransaction files;
    // Staged in killedSet order, which the parent's order check relies on.
    for (const auto& [name, bytes] : killedSet)
        files.Stage(std::string(folder) + "/" + name, Bytes(bytes));
    files.Commit();
    SetSaveTestHooks({});
}

TEST(AtomicSaveOnWindows, AKillAtAnyStepLeavesEveryNameOldOrNewAndTheNextCallClearsUp) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    int completedAt = 0;
    // Tries steps 1 to 29 and stops at the first step the commit never reaches, where the child
    // exits 0.
    for (int step = 1; step < 30 && completedAt == 0; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        test::TempDir dir;
        for (const auto& [name, bytes] : oldFiles) WriteFileAtomic(dir.Path(name), Bytes(bytes));
        ::SetEnvironmentVariableW(L"KORVANE_KILL_DIR", dir.path().wstring().c_str());
        ::SetEnvironmentVariableW(L"KORVANE_KILL_STEP", std::to_wstring(step).c_str());
        // The executable path is quoted in case it has spaces, and the filter runs the disabled
        // child test alone.
        std::wstring command = L"\"" + std::wstring(self) +
                               L"\" --gtest_also_run_disabled_tests "
                               L"--gtest_filter=AtomicSaveOnWindows.DISABLED_KilledChild";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE,
                                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child));
        // Waits up to 60 seconds; a hung child fails here instead of blocking the run.
        ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
        DWORD status = 0;
        ::GetExitCodeProcess(child.hProcess, &status);
        ::CloseHandle(child.hProcess);
        ::CloseHandle(child.hThread);
        ASSERT_TRUE(status == 9 || status == 0) << status;
        if (status == 0) completedAt = step;

        // Every name holds its old bytes or its new ones, never none; once one is new,
        // those staged before it are new too.
        bool newSoFar = true;
        for (const auto& [name, bytes] : killedSet) {
            const auto old = std::find_if(std::begin(oldFiles), std::end(oldFiles),
                                          [&](const auto& f) { return f.first == name; });
            const bool exists = std::filesystem::exists(dir.Path(name));
            EXPECT_TRUE(exists || old == std::end(oldFiles)) << name << " has no file";
            const auto got = exists ? Read(dir.Path(name)) : std::vector<std::uint8_t>{};
            const bool isNew = got == Bytes(bytes);
            // A name is new, or holds its old bytes, or is absent when it had no old file.
            EXPECT_TRUE(isNew || (old != std::end(oldFiles) ? got == Bytes(old->second) : !exists))
                << name;
            // For example, if a.bin is new and a.preview.png is old, then a.tmj must not be new.
            EXPECT_TRUE(newSoFar || !isNew) << name << " is new after an old one";
            newSoFar = isNew;
        }
        // A kill while the files are staged leaves no temporary: the system deleted them.
        std::vector<std::string> left;
        for (const std::string& name : test::FileNames(dir.path()))
            if (name.starts_with(".kv")) left.push_back(name);
        // Steps 1 to 3 are the three stages; a kill later may leave temporaries, which only the
        // cleanup below must remove.
        if (step <= static_cast<int>(std::size(killedSet)) || status == 0) {
            EXPECT_TRUE(left.empty()) << left.size() << " temporaries left";
        }
        RemoveLeftoverTemporaries(dir.path().string());
        // After cleanup the folder has 3 names if a.tmj is new, else 2, since a.tmj had no old
        // file.
        EXPECT_EQ(test::FileNames(dir.path()).size(), std::size(killedSet) - (newSoFar ? 0 : 1));
    }
    // Three stages, then each file's second names and rename.
    EXPECT_GT(completedAt, 9);
}

TEST(AtomicSaveOnWindows, LeftoversGoButAStagedTemporaryAndOtherNamesStay) {
    test::TempDir dir;
    // Only names of ".kv" plus six characters, nine in all, count as leftovers; .kvshort (8),
    // .kvtoolong1 (11) and a.kvAbc123 are other names.
    for (const char* name : {".kvAbc123", ".kvZZZZZZ", ".kvshort", ".kvtoolong1", "a.kvAbc123"})
        test::WriteFile(dir.Path(name), Bytes("x"));
    FileTransaction files;
    files.Stage(dir.Path("a.bin"), Bytes("staged"));
    RemoveLeftoverTemporaries(dir.path().string());
    const auto names = test::FileNames(dir.path());
    // Both nine-character leftovers are gone, and only the temporary of the open transaction
    // survives the cleanup.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.size() == 9 && n[0] == '.'; }),
              1)
        << "the staged temporary alone";
    EXPECT_EQ(std::count(names.begin(), names.end(), ".kvshort") +
                  std::count(names.begin(), names.end(), ".kvtoolong1") +
                  std::count(names.begin(), names.end(), "a.kvAbc123"),
              3);
    // A commit after the cleanup still finds its temporary and leaves no ".kv" name of its own.
    files.Commit();
    EXPECT_EQ(Read(dir.Path("a.bin")), Bytes("staged"));
    EXPECT_EQ(test::FileNames(dir.path()),
              (std::vector<std::string>{".kvshort", ".kvtoolong1", "a.bin", "a.kvAbc123"}));
}

TEST(AtomicSaveOnWindows, WithoutHardLinksTheSaveCopiesAndAFailedSetKeepsEveryName) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("old.bin"), Bytes("old"));
    // Without hard links the save still works, by copying.
    SetSaveTestHooks({.noHardLinks = true});
    WriteFileAtomic(dir.Path("new.bin"), Bytes("new"));
    EXPECT_EQ(Read(dir.Path("new.bin")), Bytes("new"));
    SetSaveTestHooks({.failRename = 2, .noHardLinks = true});
    {
        FileTransaction files;
        files.Stage(dir.Path("old.bin"), Bytes("replaced"));
        files.Stage(dir.Path("fresh.bin"), Bytes("fresh"));
        EXPECT_THROW(files.Commit(), std::runtime_error);
    }
    SetSaveTestHooks({});
    // The old bytes had no second name to come back from: the new ones stay, not nothing.
    EXPECT_EQ(Read(dir.Path("old.bin")), Bytes("replaced"));
    EXPECT_EQ(test::FileNames(dir.path()), (std::vector<std::string>{"new.bin", "old.bin"}));
}

TEST(AtomicSaveOnWindows, AReplacedFileKeepsItsAttributes) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("map.bin"), Bytes("old"));
    const std::wstring path = std::filesystem::path(dir.Path("map.bin")).wstring();
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    WriteFileAtomic(dir.Path("map.bin"), Bytes("new"));
    EXPECT_EQ(Read(dir.Path("map.bin")), Bytes("new"));
    // The replacing file takes on the hidden attribute of the file it replaced.
    EXPECT_TRUE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// The old file's second name shares its read-only attribute, which DeleteFileW and
// FILE_FLAG_DELETE_ON_CLOSE refuse.
TEST(AtomicSaveOnWindows, AReadOnlyOldFileLeavesNoSecondName) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("map.bin"), Bytes("old"));
    const std::wstring path = std::filesystem::path(dir.Path("map.bin")).wstring();
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // The save may succeed or throw, but either way map.bin holds whole bytes and no second name
    // is left.
    try {
        WriteFileAtomic(dir.Path("map.bin"), Bytes("new"));
        EXPECT_EQ(Read(dir.Path("map.bin")), Bytes("new"));
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(Read(dir.Path("map.bin")), Bytes("old")) << e.what();
    }
    EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"map.bin"});
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(AtomicSaveOnWindows, ReadOnlyLeftoversGoAndTheFileTheyNameStaysReadOnly) {
    test::TempDir dir;
    test::WriteFile(dir.Path(".kvAbc123"), Bytes("x"));
    test::WriteFile(dir.Path("map.bin"), Bytes("old"));
    const std::wstring leftover = std::filesystem::path(dir.Path(".kvAbc123")).wstring();
    const std::wstring map = std::filesystem::path(dir.Path("map.bin")).wstring();
    const std::wstring second = std::filesystem::path(dir.Path(".kvXyz789")).wstring();
    // .kvXyz789 becomes a second name of map.bin, so making map.bin read-only also makes that
    // leftover read-only.
    ASSERT_TRUE(::CreateHardLinkW(second.c_str(), map.c_str(), nullptr));
    for (const std::wstring& name : {leftover, map})
        ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    RemoveLeftoverTemporaries(dir.path().string());
    EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"map.bin"});
    EXPECT_EQ(Read(dir.Path("map.bin")), Bytes("old"));
    // Removing the read-only leftovers must not leave their shared file writable.
    EXPECT_TRUE(::GetFileAttributesW(map.c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(map.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(InputFileOnWindows, ReadsBinaryAtAnyOffsetAndRefusesFolders) {
    test::TempDir dir;
    const auto bytes = Bytes("0\r\n1\x1A"
                             "2\n3");
    WriteFileAtomic(dir.Path("f"), bytes);
    const InputFile file(dir.Path("f"));
    ASSERT_EQ(file.Size(), bytes.size());
    char got[8] = {};
    // The file is 8 bytes, so a read of 8 at offset 3 returns the last 5, and a read at offset 8
    // returns 0.
    EXPECT_EQ(file.ReadAt(3, got, sizeof got), bytes.size() - 3);
    EXPECT_EQ(std::string(got, bytes.size() - 3), "1\x1A"
                                                  "2\n3");
    EXPECT_EQ(file.ReadAt(bytes.size(), got, 1), 0u);
    // Opening a folder as an input file throws.
    EXPECT_THROW(InputFile(dir.path().string()), std::runtime_error);
}

} // namespace
} // namespace korvane
