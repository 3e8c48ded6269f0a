/*
 * Helpers that give each test a folder of its own under the system's temporary directory and read,
 * write and list the files in it. TempDir makes the folder when it is built and removes it with
 * everything inside when it goes, so files written through Write or Path vanish with the object.
 * Copying is deleted, so exactly one object removes each folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace korvane::test {

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The stream opens with truncation, so an existing file is replaced whole.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The names in folder, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Only the folder's direct entries are listed, not those in subfolders; sorting lets tests
    // compare lists without caring about the order the system gives.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        // A new folder of a random name, as mkdtemp makes, on every system.
        std::random_device random;
        // create_directory returns false when the name already exists, so a clash just draws
        // another number, for at most 100 tries.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                                    ("korvane-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        // On failure path_ stays empty and the test goes on with the failure recorded.
        if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(path_, ignored);
    }

    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Writes bytes to the file name inside, making its folders, and returns its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path file = path_ / name;
        // Creating the parent folders lets names such as "art/sheet.png" be written directly.
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, bytes);
        return file.string();
    }

    std::vector<std::string> Entries() const { return FileNames(path_); }

  private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace korvane::test
