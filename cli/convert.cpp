#include "convert.hpp"

#include "bitmap.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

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

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the outputs after the map need, prepared once per call.
struct Extras {
    const render::Tileset* tileset = nullptr; // set when a preview is asked for
};

// The messages of one input, errors aside.
struct Reporter {
    const LogSink& log;
    std::ostream& out;
    std::ostream& err;
    void Warn(const std::string& message) const {
        out.flush();
        err << "korvane-convert: warning: " << message << '\n';
    }
};

void ConvertOne(const std::string& input, const ConvertRequest& request, const Extras& extras,
                const Reporter& report) {
    ResetMapState();
    Bitmap picture;
    OpenBitmap(input, picture, report.log);
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    // A picture named like its map ('town.bin') would be replaced by it.
    if (SameFile(input, target))
        throw std::runtime_error(target + " is the picture itself; choose another output with -o");

    // Every check a preview can fail is made before anything is written.
    const std::string preview = PreviewPath(target);
    bool drawPreview = false;
    if (extras.tileset) {
        if (SameFile(input, preview))
            throw std::runtime_error(preview +
                                     " is the picture itself; choose another output with -o");
        if (request.tileset.file)
            for (const std::string& path : {target, preview})
                if (SameFile(*request.tileset.file, path))
                    throw std::runtime_error(path +
                                             " is the tileset; choose another output with -o");
        drawPreview = MapWidth > 0 && MapHeight > 0;
        if (drawPreview)
            render::CheckPreviewSize(MapWidth, MapHeight, extras.tileset->Tile(), request.scale);
    }

    const SaveResult saved = SaveToBinary(chosen, picture.View(), report.log, request.seed);

    if (extras.tileset && !drawPreview)
        report.Warn(preview + " not written: the map is " + std::to_string(MapWidth) + " × " +
                    std::to_string(MapHeight) + " cells, and an empty map has no preview");
    if (drawPreview) {
        const render::Preview drawn = render::RenderMap(TakeSnapshot(saved.seed, FileName(input)),
                                                        *extras.tileset, request.scale);
        for (const render::MissingTile& missing : drawn.missing)
            report.Warn(render::Describe(missing, *extras.tileset));
        WriteFileAtomic(preview, png::Encode(drawn.image));
        report.log("File saved : " + preview);
    }
}

} // namespace

std::string PreviewPath(std::string_view target) {
    if (target.size() >= 4 && target.substr(target.size() - 4) == ".bin") target.remove_suffix(4);
    return std::string(target) + ".preview.png";
}

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err) {
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) out << line << '\n';
    };
    const Reporter report{log, out, err};

    Extras extras;
    std::optional<render::Tileset> loaded;
    if (request.preview) {
        try {
            if (request.tileset.file)
                loaded = render::LoadTileset(
                    *request.tileset.file, {request.tileset.tileWidth, request.tileset.tileHeight});
        } catch (const std::exception& e) {
            err << "korvane-convert: " << e.what() << '\n';
            return 1;
        }
        extras.tileset = loaded ? &*loaded : &render::TemplateTileset();
    }

    int status = 0;
    for (const std::string& input : request.inputs) {
        try {
            ConvertOne(input, request, extras, report);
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
