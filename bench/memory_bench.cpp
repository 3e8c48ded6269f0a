// Peak memory of a preview drawn with a large tileset: an 8192 × 8192 sheet of 256 × 256
// tiles (a small file that decodes to 256 MiB as RGBA) and a 64 × 64 map, so a preview
// of 16384 × 16384 pixels. Each way runs in a child process of its own and is measured by
// its peak resident size (ru_maxrss from wait4).
#include "map_snapshot.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace korvane;

// The sheet is 32 × 32 tiles (8192 / 256), and its RGBA decode is 8192 × 8192 × 4 = 268,435,456
// bytes, the 256 MiB; 64 map cells of 256 pixels make a preview 16384 pixels wide.
constexpr int kSheet = 8192, kTile = 256, kMap = 64;

// Opens path for writing and truncates it, throwing if it cannot; the descriptor is closed when
// the object goes.
struct Fd {
    int fd;
    explicit Fd(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd < 0) throw std::runtime_error("Cannot create " + path);
    }
    ~Fd() { ::close(fd); }
    // Loops because write may take only part of the buffer; a zero or failed write throws instead
    // of spinning.
    void Write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t done = ::write(fd, data, size);
            if (done <= 0) throw std::runtime_error("Cannot write");
            data += done;
            size -= static_cast<std::size_t>(done);
        }
    }
};

// Four colours, one per tile in turn; written a row at a time, so the parent stays small.
void WriteSheet(const std::string& path) {
    Fd file(path);
    const std::vector<png::Rgba> palette = {
        {200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {220, 220, 220, 255}};
    // Each encoded chunk goes straight to the file through the callback, so no whole image is
    // held.
    png::RowEncoder encoder(
        kSheet, kSheet, palette,
        [&](const std::uint8_t* data, std::size_t size) { file.Write(data, size); }, {9, false});
    std::vector<std::uint8_t> row(kSheet);
    for (int y = 0; y < kSheet; ++y) {
        for (int x = 0; x < kSheet; ++x)
            row[x] = static_cast<std::uint8_t>((x / kTile + y / kTile * (kSheet / kTile)) % 4);
        encoder.Write(row);
    }
}

MapSnapshot Map() {
    MapSnapshot map;
    map.width = map.height = kMap;
    // i * 7 wraps when cast to a byte (i = 37 gives 259, so 3), so indices stay below 256 while
    // the sheet holds 1024 tiles.
    for (int i = 0; i < kMap * kMap; ++i) map.tiles.push_back(static_cast<std::uint8_t>(i * 7));
    return map;
}

// way sets how far the child goes: "size" reads only the header, "load" decodes the tileset,
// "whole" renders then encodes, and any other word streams; only the last two create out.
void Run(const std::string& way, const std::string& sheet, const std::string& out) {
    const render::TileSize tile{kTile, kTile};
    if (way == "size") {
        render::ReadTilesetSize(sheet, tile);
        return;
    }
    const render::Tileset tileset = render::LoadTileset(sheet, tile);
    if (way == "load") return;
    Fd file(out);
    if (way == "whole") {
        const std::vector<std::uint8_t> bytes =
            png::Encode(render::RenderMap(Map(), tileset, 1).image);
        file.Write(bytes.data(), bytes.size());
    } else {
        render::StreamPreview(Map(), tileset, 1, [&](const std::uint8_t* data, std::size_t size) {
            file.Write(data, size);
        });
    }
}

long PeakKiB(const std::string& way, const std::string& sheet, const std::string& out) {
    // Flushed before fork so text still buffered in the parent is not written twice by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("Cannot fork");
    if (child == 0) {
        try {
            Run(way, sheet, out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", way.c_str(), e.what());
            // _Exit skips atexit handlers and stdio flushing, so the child never writes out
            // buffers it inherited.
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // A signal, a non-zero exit or a wrong pid throws rather than reporting a peak.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error(way + " failed");
    // On Linux ru_maxrss is in KiB, the peak of that child alone, so each way is measured apart.
    return usage.ru_maxrss;
}

} // namespace

int main() {
    // The process id in the name keeps simultaneous runs from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvane-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string sheet = (dir / "sheet.png").string(), out = (dir / "map.preview.png");
    int status = 0;
    try {
        WriteSheet(sheet);
        std::printf("tileset %d x %d, %ju bytes; tiles %d x %d; map %d x %d\n", kSheet, kSheet,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(sheet)), kTile, kTile,
                    kMap, kMap);
        const char* ways[][2] = {
            {"size", "tileset size from its header (--tmx, --tmj)"},
            {"load", "tileset loaded"},
            {"whole", "preview drawn whole, then encoded (RenderMap + Encode)"},
            {"stream", "preview streamed (StreamPreview)"},
        };
        for (const auto& [way, what] : ways)
            std::printf("%-58s peak %7.1f MiB\n", what, PeakKiB(way, sheet, out) / 1024.0);
        // out holds what the last way, "stream", wrote.
        std::printf("preview file %ju bytes\n",
                    static_cast<std::uintmax_t>(std::filesystem::file_size(out)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_memory_bench: %s\n", e.what());
        status = 1;
    }
    // Reached on failure too, since the catch only sets status.
    std::filesystem::remove_all(dir);
    return status;
}
