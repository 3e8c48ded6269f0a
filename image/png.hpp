#pragma once

// PNG through libspng: previews are encoded to bytes in memory (written by the one
// atomic save), tilesets are decoded to 8-bit RGBA under fixed limits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane::png {

// Largest width or height a decoded or encoded picture may have.
inline constexpr int MaxSide = 16384;
// Largest decoded picture, in bytes of 8-bit RGBA (64 Mi pixels): a 16384-pixel side
// fits only with a short other side.
inline constexpr std::size_t MaxDecodedBytes = std::size_t{256} << 20;
// Largest PNG file read, and largest single chunk in it.
inline constexpr std::size_t MaxFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t MaxChunkBytes = std::size_t{64} << 20;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A picture at 8 bits per channel, top row first, rows packed. With an empty palette
// the pixels are 4 bytes each (red, green, blue, alpha, not premultiplied); with a
// palette (1 to 256 entries) they are one palette index each.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> palette;
    std::vector<std::uint8_t> pixels;

    bool Indexed() const { return !palette.empty(); }
    std::size_t PixelBytes() const { return Indexed() ? 1 : 4; }
    // The colour of a pixel in either form.
    Rgba At(int x, int y) const;
};

// An empty RGBA picture of the given size, every pixel transparent black.
Image MakeRgba(int width, int height);

// The keyword of the tEXt chunk that names the program a file was made with.
inline constexpr char SoftwareKeyword[] = "Software";
// The longest text a Software chunk is read with.
inline constexpr std::size_t MaxSoftwareBytes = 256;

struct EncodeOptions {
    int compressionLevel = 3; // zlib level 0-9; see bench/README.md for the choice
    bool filter = false;      // row filters: smaller for photos, slower, no gain on tiles
    // When not empty, a tEXt chunk SoftwareKeyword holding it (Latin-1, at most
    // MaxSoftwareBytes) comes right before the image data.
    std::string software;
};

// The PNG file's bytes for image: colour type 3 (with tRNS when any entry is not opaque)
// for an indexed picture, colour type 6 otherwise, 8 bits, not interlaced. Throws
// std::runtime_error for an empty picture, a side over MaxSide or pixels that do not
// match the size or the palette.
std::vector<std::uint8_t> Encode(const Image& image, const EncodeOptions& options = {});

// Takes encoded bytes as they are made, in order.
using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Encodes a picture row by row, top row first, into sink as the bytes are made: after the
// last row, the bytes Encode gives for the same picture. A row is width pixels of
// Image's forms (palette indices when palette is not empty). Holds a few rows, whatever
// the height. Throws std::runtime_error as Encode does, and passes on what sink throws.
class RowEncoder {
  public:
    RowEncoder(int width, int height, std::span<const Rgba> palette, Sink sink,
               const EncodeOptions& options = {});
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    void Write(std::span<const std::uint8_t> row);
    // Every row written, so the file is whole.
    bool Done() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes any PNG (every colour type and bit depth, interlaced or not, tRNS applied,
// no gamma correction) to RGBA. CRC and zlib checksum errors are errors, as are a side
// over MaxSide, a decoded size over MaxDecodedBytes and a chunk over MaxChunkBytes, and
// so is a palette index past the palette, in the picture reader's words ("pixel (3, 1)
// uses colour 7 of a 2-colour palette"). Throws std::runtime_error naming name and the reason.
Image Decode(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads and decodes the PNG file at path (a regular file of at most MaxFileBytes).
Image ReadFile(const std::string& path);

// The signature and IHDR chunk that open a PNG file.
inline constexpr std::size_t HeaderBytes = 33;

struct Dimensions {
    int width = 0;
    int height = 0;
};

// The width and height in the header of the PNG file at path, checked as ReadFile checks
// them (a regular file of at most MaxFileBytes, the signature, IHDR whole with its CRC,
// neither side 0, the limits on sides and decoded bytes); nothing past the header is
// read. Throws std::runtime_error naming path and the reason.
Dimensions ReadFileSize(const std::string& path);

// The text of the PNG file at path's first tEXt chunk SoftwareKeyword before its image
// data, whole with its CRC right, when the file starts with the PNG signature and a whole
// IHDR; nothing otherwise, a file that cannot be read included. Of the chunks on the way
// only the headers are read.
std::optional<std::string> ReadSoftware(const std::string& path);

// The picture in RGBA form (a copy when it already is).
Image ToRgba(const Image& image);

// The picture with a palette of its distinct colours in first-seen order, when it has
// at most 256; nothing otherwise.
std::optional<Image> ToIndexed(const Image& image);

} // namespace korvane::png
