// Writes every valid test fixture, BMP and PNG, into a folder, as the fuzzer's
// starting corpus.
#include "../tests/bmp_writer.hpp"
#include "../tests/png_writer.hpp"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Writes all of bytes to path in binary mode, creating or truncating the file; the stream is a
// temporary, closed at the end of the statement.
void Write(const std::string& path, const korvane::test::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // One counter runs through both loops, so the PNG seeds are numbered after the BMP ones and no
    // name repeats: with three BMP fixtures, the first PNG one is seed3.png.
    int n = 0;
    for (const auto& fixture : korvane::test::AcceptedFixtures())
        Write(folder + "/seed" + std::to_string(n++) + ".bmp", fixture.file.Encode());
    for (const auto& fixture : korvane::test::PngFixtures())
        Write(folder + "/seed" + std::to_string(n++) + ".png", fixture.file.Encode());
    return 0;
}
