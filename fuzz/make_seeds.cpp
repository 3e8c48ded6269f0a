// Writes every valid test fixture into a folder, as the fuzzer's starting corpus.
#include "../tests/bmp_writer.hpp"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    int n = 0;
    for (const auto& fixture : korvane::test::AcceptedFixtures()) {
        const auto bytes = fixture.file.Encode();
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bmp",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
