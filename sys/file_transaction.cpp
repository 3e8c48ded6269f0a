// What a transaction is the same on every system; atomic_save_posix.cpp and
// atomic_save_windows.cpp hold each system's side.
#include "atomic_save.hpp"

namespace korvane {

void FileTransaction::Stage(const std::string& path, std::span<const std::uint8_t> bytes) {
    Stage(path, std::span(&bytes, 1));
}

void FileTransaction::Stage(const std::string& path,
                            std::span<const std::span<const std::uint8_t>> pieces) {
    Stage(path, [&](FileWriter& writer) {
        for (const auto piece : pieces) writer.Write(piece);
    });
}

void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    FileTransaction files;
    files.Stage(path, bytes);
    files.Commit();
}

void WriteFileAtomic(const std::string& path,
                     std::span<const std::span<const std::uint8_t>> pieces) {
    FileTransaction files;
    files.Stage(path, pieces);
    files.Commit();
}

} // namespace korvane
