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

// Returns false, having written nothing, when --strict turns a finding into an error.
bool ConvertOne(const std::string& input, const ConvertRequest& request, const LogSink& log,
                std::ostream& out, std::ostream& err) {
    ResetMapState();
    Bitmap picture;
    bool found = false;
    OpenBitmap(input, picture, log, [&](const std::string& finding) {
        out.flush();
        err << (request.strict ? "korvane-convert: " : "korvane-convert: warning: ") << input
            << ": " << finding << '\n';
        found = true;
    });
    if (request.strict && found) return false;
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    // A picture named like its map ('town.bin') would be replaced by it.
    if (SameFile(input, target))
        throw std::runtime_error(target + " is the picture itself; choose another output with -o");
    SaveToBinary(chosen, picture.View(), log, request.seed);
    return true;
}

} // namespace

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err) {
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) out << line << '\n';
    };
    int status = 0;
    for (const std::string& input : request.inputs) {
        try {
            if (!ConvertOne(input, request, log, out, err)) status = 1;
        } catch (const std::exception& e) {
            out.flush();
            err << "korvane-convert: " << e.what() << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

} // namespace korvane
