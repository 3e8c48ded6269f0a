#include "atomic_save.hpp"
#include "input_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvane {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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
    EXPECT_EQ(Entries(dir.path()), 1u);
}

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
    EXPECT_NE(ReplaceableFile(dir.Path("c.bin")), ReplaceableFile(dir.Path("d.bin")));
    // One file not there yet, spelt in two cases, is one file on Windows.
    EXPECT_EQ(ReplaceableFile(dir.Path("New.bin")), ReplaceableFile(dir.Path("new.BIN")));
    EXPECT_FALSE(ExistingFile(dir.Path("c.bin")));
}

TEST(AtomicSaveOnWindows, AFailedRenamePutsBackTheFilesRenamedBefore) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path("old.bin"), Bytes("old"));
    SetSaveTestHooks({.failRename = 2});
    {
        FileTransaction files;
        files.Stage(dir.Path("old.bin"), Bytes("new"));
        files.Stage(dir.Path("fresh.bin"), Bytes("fresh"));
        EXPECT_THROW(files.Commit(), std::runtime_error);
    }
    SetSaveTestHooks({});
    EXPECT_EQ(Read(dir.Path("old.bin")), Bytes("old"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("fresh.bin")));
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(AtomicSaveOnWindows, RefusesAFolderAndAMissingFolder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path("sub"));
    EXPECT_THROW(WriteFileAtomic(dir.Path("sub"), Bytes("x")), std::runtime_error);
    try {
        WriteFileAtomic(dir.Path("missing/a.bin"), Bytes("x"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write " + dir.Path("missing/a.bin") + ": No such file or directory");
    }
}

TEST(InputFileOnWindows, ReadsBinaryAtAnyOffsetAndRefusesFolders) {
    test::TempDir dir;
    const auto bytes = Bytes("0\r\n1\x1A"
                             "2\n3");
    WriteFileAtomic(dir.Path("f"), bytes);
    const InputFile file(dir.Path("f"));
    ASSERT_EQ(file.Size(), bytes.size());
    char got[8] = {};
    EXPECT_EQ(file.ReadAt(3, got, sizeof got), bytes.size() - 3);
    EXPECT_EQ(std::string(got, bytes.size() - 3), "1\x1A"
                                                  "2\n3");
    EXPECT_EQ(file.ReadAt(bytes.size(), got, 1), 0u);
    EXPECT_THROW(InputFile(dir.path().string()), std::runtime_error);
}

} // namespace
} // namespace korvane
