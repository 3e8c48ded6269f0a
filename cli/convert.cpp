#include "convert.hpp"

#include "bitmap.hpp"
#include "map_file.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"

#include <stdexcept>
#include <sys/stat.h>

namespace korvane {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void ConvertOne(const std::string& input, const ConvertRequest& request, const LogSink& log) {
    Bitmap picture;
    OpenBitmap(input, picture, log);
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    // A picture named like its map ('town.bin') would be replaced by it.
    if (SameFile(input, target))
        throw std::runtime_error(target + " is the picture itself; choose another output with -o");
    SaveToBinary(chosen, picture.View(), log, request.seed);
}

} // namespace

int Convert(const ConvertRequest& request, std::FILE* out, std::FILE* err) {
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) std::fprintf(out, "%s\n", line.c_str());
    };
    int status = 0;
    for (const std::string& input : request.inputs) {
        // Each input starts from the state of a fresh start, which the first one has already.
        if (&input != &request.inputs.front()) ResetMapState();
        try {
            ConvertOne(input, request, log);
        } catch (const std::exception& e) {
            std::fflush(out);
            std::fprintf(err, "korvane-convert: %s\n", e.what());
            status = 1;
        }
    }
    std::fflush(out);
    return status;
}

} // namespace korvane
