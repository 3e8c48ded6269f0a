#include "convert.hpp"

#include "bitmap.hpp"
#include "escape.hpp"
#include "map_file.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"

#include <stdexcept>
#include <sys/stat.h>

namespace korvane {

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto ia = FileId(a);
    return ia && ia == FileId(b);
}

// Returns false, having written nothing, when --strict turns a finding into an error.
bool ConvertOne(const std::string& input, const ConvertRequest& request, TargetRegistry& targets,
                const LogSink& log, std::ostream& out, std::ostream& err) {
    ResetMapState();
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    if (target.substr(target.rfind('/') + 1) == ".bin")
        throw std::runtime_error("Cannot write " + target + ": a map needs a name before \".bin\"");
    targets.Check(target, input);

    Bitmap picture;
    std::vector<std::string> opened, findings;
    OpenBitmap(
        input, picture, [&](const std::string& line) { opened.push_back(line); },
        [&](const std::string& finding) { findings.push_back(finding); });
    // Only an empty file reads as 0 × 0; here it is more likely a picture still being
    // written than one chosen, and its map would replace a good one.
    if (picture.Width() == 0 && picture.Height() == 0)
        throw std::runtime_error(input + " is empty");
    for (const std::string& line : opened) log(line);
    if (!findings.empty()) {
        out.flush();
        for (const std::string& finding : findings)
            err << (request.strict ? "korvane-convert: " : "korvane-convert: warning: ")
                << EscapeText(input + ": " + finding) << '\n';
        if (request.strict) return false;
    }

    // A picture named like its map ('town.bin') would be replaced by it.
    if (SameFile(input, target))
        throw std::runtime_error(target + " is the picture itself; choose another output with -o");
    SaveToBinary(chosen, picture.View(), log, request.seed);
    targets.Record(target, input);
    return true;
}

} // namespace

void TargetRegistry::Check(const std::string& target, const std::string& input, Use use) const {
    const auto id = FileId(target);
    if (!id) return;
    const auto found = written_.find(*id);
    if (found == written_.end()) return;
    if (use == Use::Shared && found->second.use == Use::Shared) return;
    throw std::runtime_error(input + " and " + found->second.input + " both make " + target + "; " +
                             input + " is not converted");
}

void TargetRegistry::Record(const std::string& target, const std::string& input, Use use) {
    if (const auto id = FileId(target)) written_.insert_or_assign(*id, Entry{input, use});
}

bool TargetRegistry::Written(const std::string& target) const {
    const auto id = FileId(target);
    return id && written_.contains(*id);
}

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err) {
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) out << EscapeText(line) << '\n';
    };
    TargetRegistry targets;
    int status = 0;
    for (const std::string& input : request.inputs) {
        try {
            if (!ConvertOne(input, request, targets, log, out, err)) status = 1;
        } catch (const std::exception& e) {
            out.flush();
            err << "korvane-convert: " << EscapeText(e.what()) << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

} // namespace korvane
