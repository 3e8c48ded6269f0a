/*
 * Draws a map snapshot through a tileset into a preview picture, either whole in memory
 * (RenderMap) or one band of cell rows at a time handed to a PNG row encoder (StreamPreview). Both
 * first run Prepare, which checks the sizes, lists the tiles the tileset lacks, chooses indexed or
 * RGBA pixels, builds a checkered placeholder tile and points each of the 256 tile bytes at its
 * pixels in the sheet or in the placeholder. DrawBand then copies those rows, each repeated scale
 * times across and down. The Layout owns the palette and placeholder that the Source pointers
 * refer to, so it must live until drawing ends.
 */
#include "render_map.hpp"

#include "korvane_mark.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace korvane::render {

namespace {

// Magenta and black; in indexed output they join the palette only when some tile is missing.
constexpr png::Rgba kPlaceholderOn{255, 0, 255, 255}, kPlaceholderOff{0, 0, 0, 255};

// Takes long long so that pixel sizes too large for int can still be reported.
std::string Size(long long width, long long height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// A checkerboard of squares a quarter of the tile on each side, at least one pixel; for a 16×16
// tile the squares are 4×4, and the top-left one is lit since (0 + 0) % 2 is 0.
bool PlaceholderOn(int x, int y, TileSize tile) {
    const int squareW = std::max(1, tile.width / 4), squareH = std::max(1, tile.height / 4);
    return (x / squareW + y / squareH) % 2 == 0;
}

// Where each tile's rows come from: the sheet, or one placeholder tile for every
// missing index; either way in the picture's pixel format.
struct Source {
    // Indexed by the cell's tile byte, so every possible byte has an entry; Prepare fills all 256.
    std::array<const std::uint8_t*, 256> first{}; // the tile's top-left pixel
    // The sheet's row bytes for a tile on the sheet, or one tile row's bytes for the placeholder,
    // which is stored packed.
    std::array<std::size_t, 256> stride{};        // bytes from one tile row to the next
};

// Writes each input pixel scale times side by side; Bytes is the pixel size, 1 for indexed or 4
// for RGBA, fixed at compile time so each memcpy has a constant length.
template <std::size_t Bytes>
void CopyScaled(std::uint8_t* out, const std::uint8_t* in, int pixels, int scale) {
    for (int i = 0; i < pixels; ++i, in += Bytes)
        for (int k = 0; k < scale; ++k, out += Bytes) std::memcpy(out, in, Bytes);
}

// Everything drawing needs besides the map: the size, the palette (empty for RGBA) and
// where each tile's pixels are.
struct Layout {
    PreviewSize size{};
    std::vector<MissingTile> missing;
    std::vector<png::Rgba> palette;
    // 1 when the palette is non-empty, else 4.
    std::size_t pixelBytes = 4;
    // Filled before Source takes its address and never grown afterwards, so those pointers stay
    // valid while the Layout lives.
    std::vector<std::uint8_t> placeholder;
    Source source;

    std::size_t RowBytes() const { return static_cast<std::size_t>(size.width) * pixelBytes; }
    // Pixel rows drawn for one row of cells.
    std::size_t BandRows(TileSize tile, int scale) const {
        // For a 16-pixel tile at scale 3, 48 rows.
        return static_cast<std::size_t>(tile.height) * static_cast<std::size_t>(scale);
    }
};

// The cells of map row y, into the band of pixel rows at out.
void DrawBand(const MapSnapshot& map, int y, const Layout& layout, TileSize tile, int scale,
              std::uint8_t* out) {
    const std::size_t pixelBytes = layout.pixelBytes;
    const std::size_t rowBytes = layout.RowBytes();
    const std::size_t tileRowBytes = static_cast<std::size_t>(tile.width) * pixelBytes;
    // The start of map row y; tiles are row-major, width cells per row, which Prepare checks
    // against the snapshot's size.
    const std::uint8_t* cells = map.tiles.data() + static_cast<std::size_t>(y) * map.width;
    // Each tile pixel row ty is drawn once across the whole map row, then copied below for
    // vertical scaling.
    for (int ty = 0; ty < tile.height; ++ty) {
        std::uint8_t* row = out;
        for (int x = 0; x < map.width; ++x) {
            const std::uint8_t index = cells[x];
            // Row ty of this cell's tile, in the sheet or the placeholder.
            const std::uint8_t* in = layout.source.first[index] + ty * layout.source.stride[index];
            if (scale == 1) {
                std::memcpy(row, in, tileRowBytes);
            } else if (pixelBytes == 1) {
                CopyScaled<1>(row, in, tile.width, scale);
            } else {
                CopyScaled<4>(row, in, tile.width, scale);
            }
            // Each cell takes tile.width × scale pixels across: for a 16-pixel tile at scale 2 the
            // next cell starts 32 pixels along.
            row += tileRowBytes * static_cast<std::size_t>(scale);
        }
        // Repeats the finished row beneath itself scale − 1 times; at scale 3, rows 1 and 2 are
        // copies of row 0, and out then moves past all three.
        for (int k = 1; k < scale; ++k) std::memcpy(out + rowBytes * k, out, rowBytes);
        out += rowBytes * static_cast<std::size_t>(scale);
    }
}

} // namespace

// Checks in order: a non-empty map, a scale from 1 to MaxScale, then each pixel side within
// MaxPreviewSide; the sides are computed in long long and narrowed to int only once both fit.
// Example: 200 cells × 16 pixels × scale 4 gives 12800.
PreviewSize CheckPreviewSize(int mapWidth, int mapHeight, TileSize tile, int scale) {
    if (mapWidth <= 0 || mapHeight <= 0)
        throw std::runtime_error("The map is " + Size(mapWidth, mapHeight) +
                                 " cells: an empty map has no preview");
    if (scale < 1 || scale > MaxScale)
        throw std::runtime_error("A scale of " + std::to_string(scale) + " is outside 1 to " +
                                 std::to_string(MaxScale));
    const long long width = 1LL * mapWidth * tile.width * scale;
    const long long height = 1LL * mapHeight * tile.height * scale;
    if (width > MaxPreviewSide || height > MaxPreviewSide)
        throw std::runtime_error("The preview would be " + Size(width, height) +
                                 " pixels, larger than " + Size(MaxPreviewSide, MaxPreviewSide));
    return {static_cast<int>(width), static_cast<int>(height)};
}

namespace {

void Prepare(const MapSnapshot& map, const Tileset& tileset, int scale, Layout& layout) {
    const TileSize tile = tileset.Tile();
    layout.size = CheckPreviewSize(map.width, map.height, tile, scale);
    // After the size check, so width and height are known positive here.
    if (map.tiles.size() != static_cast<std::size_t>(map.width) * map.height)
        throw std::runtime_error("The map snapshot holds " + std::to_string(map.tiles.size()) +
                                 " tiles, not " + Size(map.width, map.height));

    // Cells whose byte is at or beyond the tileset's tile count.
    layout.missing = MissingTiles(map, tileset.TileCount());

    // Indexed when the sheet and the placeholder's colours fit one palette.
    const png::Image* sheet = &tileset.Picture();
    std::vector<png::Rgba>& palette = layout.palette;
    std::uint8_t on = 0, off = 0;
    if (tileset.Indexed()) {
        palette = tileset.Indexed()->palette;
        // Returns a colour's existing palette index or appends it; a palette already holding
        // opaque black reuses that entry for the placeholder's dark squares.
        const auto slot = [&](png::Rgba colour) -> int {
            const auto found = std::find(palette.begin(), palette.end(), colour);
            if (found != palette.end()) return static_cast<int>(found - palette.begin());
            palette.push_back(colour);
            return static_cast<int>(palette.size()) - 1;
        };
        if (!layout.missing.empty()) {
            on = static_cast<std::uint8_t>(slot(kPlaceholderOn));
            off = static_cast<std::uint8_t>(slot(kPlaceholderOff));
        }
        // Beyond 256 entries a byte cannot index the palette, so it is cleared and pixels stay
        // RGBA.
        if (palette.size() <= 256) sheet = &*tileset.Indexed();
        else palette.clear();
    }
    const std::size_t pixelBytes = palette.empty() ? 4 : 1;
    layout.pixelBytes = pixelBytes;

    std::vector<std::uint8_t>& placeholder = layout.placeholder;
    if (!layout.missing.empty()) {
        // Packed row by row, tile.width × pixelBytes per row, matching the stride given to missing
        // indices below.
        placeholder.reserve(static_cast<std::size_t>(tile.width) * tile.height * pixelBytes);
        for (int y = 0; y < tile.height; ++y) {
            for (int x = 0; x < tile.width; ++x) {
                const bool lit = PlaceholderOn(x, y, tile);
                if (pixelBytes == 1) {
                    placeholder.push_back(lit ? on : off);
                } else {
                    const png::Rgba c = lit ? kPlaceholderOn : kPlaceholderOff;
                    placeholder.insert(placeholder.end(), {c.r, c.g, c.b, c.a});
                }
            }
        }
    }

    Source& source = layout.source;
    const std::size_t sheetStride = static_cast<std::size_t>(sheet->width) * pixelBytes;
    // A tile the tileset has sits at column index % Columns and row index / Columns: with 8
    // columns, index 19 is row 2, column 3.
    for (int index = 0; index < 256; ++index) {
        if (tileset.Has(index)) {
            const std::size_t column = static_cast<std::size_t>(index % tileset.Columns());
            const std::size_t row = static_cast<std::size_t>(index / tileset.Columns());
            source.first[index] = sheet->pixels.data() + row * tile.height * sheetStride +
                                  column * tile.width * pixelBytes;
            source.stride[index] = sheetStride;
        } else {
            source.first[index] = placeholder.data();
            source.stride[index] = static_cast<std::size_t>(tile.width) * pixelBytes;
        }
    }
}

// Default options but for the Software mark, so MarkOf can later tell previews from given
// pictures; shared by the streamed and the whole encoding.
png::EncodeOptions PreviewOptions() {
    png::EncodeOptions options;
    options.software = MarkText(Drawing::Preview);
    return options;
}

} // namespace

// One buffer for the whole picture; bandBytes covers one cell row's pixel rows, so cell row y
// starts at y × bandBytes. An empty palette left in the image means RGBA.
Preview RenderMap(const MapSnapshot& map, const Tileset& tileset, int scale) {
    Layout layout;
    Prepare(map, tileset, scale, layout);
    const std::size_t bandBytes = layout.RowBytes() * layout.BandRows(tileset.Tile(), scale);
    Preview preview;
    preview.image.width = layout.size.width;
    preview.image.height = layout.size.height;
    preview.image.pixels.resize(bandBytes * static_cast<std::size_t>(map.height));
    for (int y = 0; y < map.height; ++y)
        DrawBand(map, y, layout, tileset.Tile(), scale,
                 preview.image.pixels.data() + bandBytes * static_cast<std::size_t>(y));
    preview.image.palette = std::move(layout.palette);
    preview.missing = std::move(layout.missing);
    return preview;
}

// Gives the same pixels as RenderMap but holds only one band: each band is drawn into a reused
// buffer and passed to the encoder row by row, top to bottom.
std::vector<MissingTile> StreamPreview(const MapSnapshot& map, const Tileset& tileset, int scale,
                                       const png::Sink& write) {
    Layout layout;
    Prepare(map, tileset, scale, layout);
    const std::size_t rowBytes = layout.RowBytes();
    const std::size_t bandRows = layout.BandRows(tileset.Tile(), scale);
    // Made with the full picture size and the final palette before any row is written.
    png::RowEncoder encoder(layout.size.width, layout.size.height, layout.palette, write,
                            PreviewOptions());
    std::vector<std::uint8_t> band(rowBytes * bandRows);
    for (int y = 0; y < map.height; ++y) {
        DrawBand(map, y, layout, tileset.Tile(), scale, band.data());
        for (std::size_t row = 0; row < bandRows; ++row)
            encoder.Write(std::span(band).subspan(row * rowBytes, rowBytes));
    }
    return std::move(layout.missing);
}

// For a picture from RenderMap, carrying the same mark as a streamed preview.
std::vector<std::uint8_t> EncodePreview(const png::Image& image) {
    return png::Encode(image, PreviewOptions());
}

// An RGBA copy of the checkerboard Prepare draws for missing tiles.
std::vector<std::uint8_t> PlaceholderRgba(TileSize tile) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(tile.width) * tile.height * 4);
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x) {
            const png::Rgba c = PlaceholderOn(x, y, tile) ? kPlaceholderOn : kPlaceholderOff;
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    return pixels;
}

// Renders the snapshot TakeSnapshot gives for 0 and an empty string through the same path, so
// CheckPreviewSize's checks apply to it.
Preview RenderMap(const Tileset& tileset, int scale) {
    return RenderMap(TakeSnapshot(0, std::string()), tileset, scale);
}

// Scans row by row, so each index beyond tileCount keeps its topmost, then leftmost cell, once by
// seen, then sorts by index. Example: tileCount 10, byte 12 at (3, 0) and (0, 1), byte 11 at (5,
// 2) gives 11 at (5, 2), then 12 at (3, 0).
std::vector<MissingTile> MissingTiles(const MapSnapshot& map, int tileCount) {
    std::vector<MissingTile> missing;
    std::array<bool, 256> seen{};
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            const std::uint8_t index = map.At(x, y);
            if (index < tileCount || seen[index]) continue;
            seen[index] = true;
            missing.push_back({index, x, y});
        }
    }
    std::sort(missing.begin(), missing.end(),
              [](const MissingTile& a, const MissingTile& b) { return a.index < b.index; });
    return missing;
}

// Names the outcome RenderMap gives a missing tile.
std::string Describe(const MissingTile& missing, const Tileset& tileset) {
    return Describe(missing, tileset.Name(), "drawn as a placeholder");
}

// For example "town has no tile 12 (first used at (3, 0)): drawn as a placeholder".
std::string Describe(const MissingTile& missing, const std::string& tilesetName,
                     const std::string& outcome) {
    return tilesetName + " has no tile " + std::to_string(missing.index) + " (first used at (" +
           std::to_string(missing.x) + ", " + std::to_string(missing.y) + ")): " + outcome;
}

} // namespace korvane::render
