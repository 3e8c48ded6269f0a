// BMP reading. A file is a 14-byte file header ("BM", file size, reserved, offset of
// the pixel data), an info header (12 bytes for OS/2 core, or 40, 52, 56, 108, 124),
// optional colour masks, an optional palette, then the pixel rows: bottom row first
// unless the height is negative, each row padded to a multiple of 4 bytes, or an
// RLE8/RLE4 stream. Every size is checked against the file before anything is read
// or allocated, and the picture is at most MaxPictureSide on each side. A file that
// starts like a PNG one goes to ReadPngPicture instead.
#include "bitmap.hpp"

#include "input_file.hpp"
#include "picture_format.hpp"
#include "png_picture.hpp"
#include "prefault.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvane {

// The view's row stride is width × 3 bytes because the decoded rows are stored packed, with no
// padding.
PictureView Bitmap::View() const {
    return {pixels_.data(), static_cast<std::size_t>(width_) * 3, width_, height_};
}

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
// File header, largest info header, four masks and a full 256-colour palette.
constexpr std::size_t kMaxHeadSize = kFileHeaderSize + 124 + 16 + 256 * 4;

// Random access to the file's bytes, wherever they live.
class Input {
  public:
    // The decoder reads only through this interface, so the same parsing serves bytes already in
    // memory and a file read piece by piece.
    virtual ~Input() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly n bytes at offset, which the caller has checked lie inside Size().
    virtual void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

class MemoryInput final : public Input {
  public:
    // Holds a view, not a copy: the bytes must stay alive for as long as the decoder runs.
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
        // The n > 0 test keeps memcpy from being called with an empty span's pointer, which may be
        // null.
        if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

class FileInput final : public Input {
  public:
    explicit FileInput(const std::string& path) : path_(path), file_(path) {}

    std::uint64_t Size() const override { return file_.Size(); }
    void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
        // Size was taken earlier, so a short read here means the file changed while it was open;
        // it is reported instead of leaving part of out unfilled.
        if (file_.ReadAt(offset, out, n) < n)
            throw std::runtime_error("Cannot read " + path_ +
                                     ": the file shrank while it was read");
    }

  private:
    std::string path_;
    InputFile file_;
};

// BMP fields are little-endian: the bytes 0x36 0x00 0x00 0x00 give 54.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Values of the info header's compression field; JPEG and PNG are named only so that they can be
// refused with their own message.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

// One colour channel of a 16- or 32-bit pixel, brought to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask leaves shift and bits at 0; a nonzero one such as 0x03E0 gives shift 5 and bits
    // 5.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    // Reached only for red, green and blue, whose masks ReadMasks requires to be nonzero. A
    // channel of 8 or more bits keeps its top 8 bits, so a 10-bit value of 1023 becomes 255.
    std::uint8_t Extract(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // Fewer bits: repeat them until 8 are filled, so the maximum becomes 255.
        std::uint32_t out = 0;
        int filled = 0;
        // For a 5-bit channel, value 31 is repeated to ten bits 1111111111 and shifted right by 2
        // to give 255; value 16 becomes 1000010000 and then 132.
        while (filled < 8) {
            out = out << bits | v;
            filled += bits;
        }
        return static_cast<std::uint8_t>(out >> (filled - 8));
    }
};

// Field order matches a BMP palette entry (blue, green, red), which ReadPalette copies byte by
// byte.
struct Rgb {
    std::uint8_t b, g, r;
};

class Decoder {
  public:
    // Keeps references to in and name, so both must outlive the decoder; each use creates it as a
    // temporary within one call.
    Decoder(const Input& in, const std::string& name) : in_(in), name_(name) {}

    // The out-parameters are assigned only after every header and pixel check has passed, so an
    // exception thrown midway leaves the caller's width, height, pixels and count as they were.
    void Run(int& width, int& height, std::vector<std::uint8_t>& pixels, int& notOpaque) {
        // An empty input is not an error: it reads as a 0 × 0 picture with no pixels.
        if (in_.Size() == 0) {
            width = height = 0;
            pixels.clear();
            notOpaque = 0;
            return;
        }
        ReadHeaders();
        std::vector<std::uint8_t> out;
        if (compression_ == kRle8 || compression_ == kRle4) DecodeRle(out);
        else DecodeRows(out);
        // Only 16- and 32-bit pictures can have a nonzero alpha mask; at other depths ReadMasks
        // returns before setting alpha_, whose mask stays 0.
        notOpaque = alpha_.mask != 0 ? CountNotOpaque() : 0;
        width = width_;
        height = height_;
        pixels = std::move(out);
    }

  private:
    [[noreturn]] void Bad(const std::string& what) const {
        throw std::runtime_error(name_ + ": " + what);
    }

    // Every header field is parsed from head_, which holds at most kMaxHeadSize bytes; Need guards
    // each read that reaches further than the bytes actually held.
    void ReadHeaders() {
        const std::uint64_t size = in_.Size();
        head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxHeadSize)));
        in_.ReadAt(0, head_.data(), head_.size());
        if (head_.size() < 2 || head_[0] != 'B' || head_[1] != 'M')
            Bad("neither a BMP nor a PNG file");
        // Eighteen bytes reach through the info header size field, the last field read before that
        // size is known to be valid.
        if (head_.size() < kFileHeaderSize + 4) Bad("the file ends inside its headers");
        const std::uint32_t dataOffset = U32(&head_[10]);
        const std::uint32_t headerSize = U32(&head_[14]);
        const bool core = headerSize == 12;
        if (!BmpInfoHeaderSizeKnown(headerSize))
            Bad("unknown info header size " + std::to_string(headerSize));
        // pos marks where the headers end so far; ReadMasks and ReadPalette move it forward, and
        // the pixel data may not begin before it.
        std::uint64_t pos = kFileHeaderSize + headerSize;
        Need(pos);
        const std::uint8_t* h = &head_[14];

        std::int64_t width, height;
        std::uint32_t planes, colourCount = 0;
        // The core header stores unsigned 16-bit width and height and has no compression or colour
        // count fields; the other headers store a signed 32-bit width and height.
        if (core) {
            width = U16(h + 4);
            height = U16(h + 6);
            planes = U16(h + 8);
            bpp_ = U16(h + 10);
            compression_ = kRgb;
        } else {
            width = static_cast<std::int32_t>(U32(h + 4));
            height = static_cast<std::int32_t>(U32(h + 8));
            planes = U16(h + 12);
            bpp_ = U16(h + 14);
            compression_ = U32(h + 16);
            colourCount = U32(h + 32);
        }
        if (planes != 1) Bad("the number of planes is " + std::to_string(planes) + ", not 1");
        if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 && bpp_ != 32)
            Bad("unknown colour depth of " + std::to_string(bpp_) + " bits");
        if (compression_ == kJpeg) Bad("embedded JPEG pictures are not supported");
        if (compression_ == kPng) Bad("embedded PNG pictures are not supported");
        if (compression_ > kAlphaBitFields)
            Bad("unknown compression " + std::to_string(compression_));
        // Allowed pairings: uncompressed at any depth, RLE8 only at 8 bits, RLE4 only at 4 bits,
        // and bit fields only at 16 or 32 bits.
        const bool fits = compression_ == kRgb || (compression_ == kRle8 && bpp_ == 8) ||
                          (compression_ == kRle4 && bpp_ == 4) ||
                          ((compression_ == kBitFields || compression_ == kAlphaBitFields) &&
                           (bpp_ == 16 || bpp_ == 32));
        if (!fits)
            Bad("compression " + std::to_string(compression_) + " does not fit a depth of " +
                std::to_string(bpp_) + " bits");
        if (width <= 0) Bad("the width " + std::to_string(width) + " is not positive");
        if (height == 0) Bad("the height is 0");
        // A negative height means the rows are stored top row first, and its absolute value is the
        // height: −10 gives topDown_ true and a height of 10.
        topDown_ = height < 0;
        if (topDown_) height = -height;
        if (topDown_ && (compression_ == kRle8 || compression_ == kRle4))
            Bad("RLE pictures cannot be stored top-down");
        // The size check runs before the narrowing to int, so width_ and height_ are at most
        // MaxPictureSide.
        CheckPictureSize(name_, width, height);
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);

        ReadMasks(headerSize, pos);
        // ReadMasks has already moved pos past any masks, so the palette is read from where they
        // end.
        if (bpp_ <= 8) ReadPalette(core, colourCount, pos, dataOffset);
        // The offset must lie between the end of the headers and the end of the file; whether the
        // pixel data fits is checked later by the decoders.
        if (dataOffset < pos)
            Bad("the pixel data offset " + std::to_string(dataOffset) + " lies inside the headers");
        if (dataOffset > size)
            Bad("the pixel data offset " + std::to_string(dataOffset) +
                " lies past the end of the file (" + std::to_string(size) + " bytes)");
        dataOffset_ = dataOffset;
    }

    // The headers are known to end at or before pos; the file must hold them.
    void Need(std::uint64_t pos) const {
        // A position past head_.size() lies beyond the bytes that were read, either past the end
        // of the file or past kMaxHeadSize.
        if (pos > head_.size()) Bad("the file ends inside its headers");
    }

    // Bit-field masks start at file offset 54, right after the first 40 bytes of the info header,
    // whether they lie inside a header of 52 bytes or more or follow a 40-byte one. Without bit
    // fields the masks default to 5-5-5 at 16 bits and 8-8-8 at 32 bits, with no alpha.
    void ReadMasks(std::uint32_t headerSize, std::uint64_t& pos) {
        std::uint32_t r, g, b, a = 0;
        if (compression_ == kBitFields || compression_ == kAlphaBitFields) {
            std::uint64_t at = kFileHeaderSize + 40;
            // Masks the header has no room for follow it.
            const std::uint64_t maskEnd = at + (compression_ == kAlphaBitFields ? 16 : 12);
            // For a 40-byte header pos grows from 54 to 66, or to 70 with alpha; a 108-byte header
            // already ends at 122, and pos is unchanged.
            pos = std::max(pos, maskEnd);
            Need(pos);
            r = U32(&head_[at]);
            g = U32(&head_[at + 4]);
            b = U32(&head_[at + 8]);
            // Headers of 56 bytes or more carry an alpha mask even under plain bit fields.
            if (compression_ == kAlphaBitFields || headerSize >= 56) a = U32(&head_[at + 12]);
        } else if (bpp_ == 16) {
            r = 0x7C00, g = 0x03E0, b = 0x001F;
        } else {
            r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
        }
        // Depths of 1 to 8 and 24 bits use no masks; 24-bit pixels are copied byte by byte.
        if (bpp_ != 16 && bpp_ != 32) return;
        if (r == 0 || g == 0 || b == 0) Bad("a colour mask is zero");
        // Alpha may be zero, but it must not share bits with any colour mask.
        if ((r & g) || (r & b) || (g & b) || (a & (r | g | b))) Bad("the colour masks overlap");
        for (std::uint32_t m : {r, g, b, a}) {
            if (bpp_ == 16 && m > 0xFFFF) Bad("a colour mask is wider than a 16-bit pixel");
            // Shifting out the trailing zeros leaves all ones only when the mask is one contiguous
            // run: 0x7C00 leaves 0x1F, and 0x1F & 0x20 is 0; 0x0500 leaves 5, and 5 & 6 is 4, so
            // it is refused. A zero alpha mask passes.
            const std::uint32_t run = m >> (m ? std::countr_zero(m) : 0);
            if ((run & (run + 1)) != 0) Bad("a colour mask is not one run of bits");
        }
        red_ = Channel(r);
        green_ = Channel(g);
        blue_ = Channel(b);
        alpha_ = Channel(a);
    }

    void ReadPalette(bool core, std::uint32_t colourCount, std::uint64_t& pos,
                     std::uint32_t dataOffset) {
        // bpp_ is at most 8 here, so maxColours is at most 256, the count that kMaxHeadSize leaves
        // room for.
        const std::uint32_t maxColours = 1u << bpp_;
        // Core palette entries are 3 bytes (blue, green, red); the others carry a fourth byte,
        // which is skipped.
        const int entry = core ? 3 : 4;
        if (core) {
            // The core header has no count: the palette fills the room before the pixels.
            const std::uint64_t room = dataOffset > pos ? (dataOffset - pos) / 3 : 0;
            colourCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, maxColours));
        } else if (colourCount == 0) {
            // A count of 0 means the full palette for the depth, for example 16 colours at 4 bits.
            colourCount = maxColours;
        } else if (colourCount > maxColours) {
            Bad("the palette has " + std::to_string(colourCount) + " colours; a " +
                std::to_string(bpp_) + "-bit picture has at most " + std::to_string(maxColours));
        }
        const std::uint64_t end = pos + std::uint64_t{colourCount} * entry;
        // A palette that runs past the bytes held is refused before palette_ is resized.
        Need(end);
        palette_.resize(colourCount);
        for (std::uint32_t i = 0; i < colourCount; ++i) {
            const std::uint8_t* p = &head_[pos + std::uint64_t{i} * entry];
            palette_[i] = {p[0], p[1], p[2]};
        }
        pos = end;
    }

    // Each file row is padded to a multiple of 4 bytes: a 5-pixel 24-bit row needs 15 bytes and
    // takes 16, while a 5-pixel 1-bit row takes 4.
    std::size_t Stride() const { return (static_cast<std::size_t>(width_) * bpp_ + 31) / 32 * 4; }

    // Paletted pixel at display row y; indices are checked against the palette.
    void PutIndex(std::uint8_t* out, int x, int y, unsigned index) const {
        // The palette may hold fewer than 1 << bpp_ colours, so each index is checked where it is
        // used; the error names the pixel in display coordinates.
        if (index >= palette_.size())
            Bad("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses colour " +
                std::to_string(index) + " of a " + std::to_string(palette_.size()) +
                "-colour palette");
        const Rgb c = palette_[index];
        std::uint8_t* px = out + (static_cast<std::size_t>(y) * width_ + x) * 3;
        px[0] = c.b;
        px[1] = c.g;
        px[2] = c.r;
    }

    void DecodeRows(std::vector<std::uint8_t>& out) {
        const std::size_t stride = Stride();
        const std::uint64_t need = std::uint64_t{stride} * height_;
        // ReadHeaders has checked that dataOffset_ is at most the file size, so this subtraction
        // cannot wrap.
        const std::uint64_t have = in_.Size() - dataOffset_;
        if (have < need)
            Bad("the pixel data is cut short: " + std::to_string(have) + " of " +
                std::to_string(need) + " bytes");
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
        if (bpp_ == 24) {
            // Rows reach the picture through a small chunk, top row first, one copy each
            // with the padding left behind: the pixel data is never held twice.
            constexpr int kChunkRows = 16;
            // Room for 16 rows of the widest padded 24-bit row, 255 × 3 + 3 = 768 bytes, so every
            // allowed width fits.
            std::array<std::uint8_t, kChunkRows*(MaxPictureSide * 3 + 3)> chunk;
            out.reserve(rowBytes * height_);
            PrefaultForWrite(out.data(), rowBytes * height_);
            for (int y = 0; y < height_; y += kChunkRows) {
                const int rows = std::min(kChunkRows, height_ - y);
                // The chunk's display rows y to y + rows − 1 are consecutive in the file.
                // Bottom-up they run backwards, so the read starts at the lowest file row: with
                // height 40, y 32 and rows 8, it reads file rows 0 to 7, and display row 32 is
                // file row 7.
                const int firstFileRow = topDown_ ? y : height_ - y - rows;
                in_.ReadAt(dataOffset_ + std::uint64_t{stride} * firstFileRow, chunk.data(),
                           stride * rows);
                for (int i = 0; i < rows; ++i) {
                    const int fileRow = topDown_ ? y + i : height_ - 1 - y - i;
                    const std::uint8_t* src = chunk.data() + stride * (fileRow - firstFileRow);
                    // Only the first rowBytes of each row are appended, which drops the padding;
                    // appending in display order builds out top row first.
                    out.insert(out.end(), src, src + rowBytes);
                }
            }
            return;
        }
        // Left uninitialised, as make_unique_for_overwrite would, which emscripten's libc++ lacks.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[need]);
        // need has already been checked against the file, so the whole pixel block is read in one
        // call.
        in_.ReadAt(dataOffset_, data.get(), static_cast<std::size_t>(need));
        // Sized up front because rows are written by display row, which for a bottom-up file is in
        // reverse order.
        out.resize(rowBytes * height_);
        for (int fileRow = 0; fileRow < height_; ++fileRow) {
            const int y = topDown_ ? fileRow : height_ - 1 - fileRow;
            const std::uint8_t* src = data.get() + static_cast<std::size_t>(fileRow) * stride;
            std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * width_ * 3;
            for (int x = 0; x < width_; ++x) {
                switch (bpp_) {
                // The leftmost pixel is the high bit: x = 0 takes bit 7 of byte 0, and x = 9 takes
                // bit 6 of byte 1.
                case 1: PutIndex(out.data(), x, y, src[x >> 3] >> (7 - (x & 7)) & 1); break;
                case 4:
                    // Even x takes the high nibble and odd x the low one.
                    PutIndex(out.data(), x, y, (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4);
                    break;
                case 8: PutIndex(out.data(), x, y, src[x]); break;
                default: {
                    // A 16-bit pixel is 2 little-endian bytes and a 32-bit one is 4; Extract
                    // scales each channel to 8 bits.
                    const std::uint32_t pixel = bpp_ == 16 ? U16(src + x * 2) : U32(src + x * 4);
                    dst[x * 3] = blue_.Extract(pixel);
                    dst[x * 3 + 1] = green_.Extract(pixel);
                    dst[x * 3 + 2] = red_.Extract(pixel);
                }
                }
            }
        }
    }

    // Pixels whose alpha is below its mask's full value; none when every alpha is 0.
    int CountNotOpaque() const {
        // Reads the pixel block again, because the decoded pixels carry no alpha; row order does
        // not matter for a count.
        const std::size_t stride = Stride();
        std::vector<std::uint8_t> data(stride * height_);
        in_.ReadAt(dataOffset_, data.data(), data.size());
        // full is the largest value the alpha mask can hold: 255 for 0xFF000000, or 1 for a
        // one-bit mask.
        const std::uint32_t full = alpha_.mask >> alpha_.shift;
        int below = 0;
        bool any = false;
        for (int row = 0; row < height_; ++row) {
            const std::uint8_t* src = data.data() + static_cast<std::size_t>(row) * stride;
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t pixel = bpp_ == 16 ? U16(src + x * 2) : U32(src + x * 4);
                const std::uint32_t a = (pixel & alpha_.mask) >> alpha_.shift;
                any |= a != 0;
                below += a != full;
            }
        }
        // When every alpha is 0, the result is 0 rather than width × height.
        return any ? below : 0;
    }

    // Reads the RLE stream in chunks, so a long file costs no more memory than a short one.
    class Stream {
      public:
        Stream(const Input& in, std::uint64_t begin) : in_(in), pos_(begin) {}
        bool Next(std::uint8_t& byte) {
            // Reads from the input only when the buffer is used up; the last refill takes whatever
            // bytes remain.
            if (at_ == len_) {
                const std::uint64_t left = in_.Size() - pos_;
                len_ = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf_.size()));
                // Returns false once the input is exhausted, which next in DecodeRle turns into an
                // error.
                if (len_ == 0) return false;
                in_.ReadAt(pos_, buf_.data(), len_);
                pos_ += len_;
                at_ = 0;
            }
            byte = buf_[at_++];
            return true;
        }

      private:
        const Input& in_;
        std::uint64_t pos_;
        std::array<std::uint8_t, 4096> buf_{};
        std::size_t at_ = 0, len_ = 0;
    };

    void DecodeRle(std::vector<std::uint8_t>& out) {
        out.resize(static_cast<std::size_t>(width_) * height_ * 3);
        // Pixels the stream skips take palette entry 0.
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(width_) * height_, 0);
        const bool four = compression_ == kRle4;
        Stream stream(in_, dataOffset_);
        auto next = [&] {
            std::uint8_t b;
            if (!stream.Next(b)) Bad("the RLE data ends without its end-of-bitmap marker");
            return b;
        };
        int x = 0, row = 0; // row counts from the bottom, as the stream does
        // Stream row 0 is written to display row height_ − 1, so the picture fills from the bottom
        // up.
        auto put = [&](unsigned index) {
            indices[static_cast<std::size_t>(height_ - 1 - row) * width_ + x++] =
                static_cast<std::uint8_t>(index);
        };
        // Before a run is written, checks that the stream has not passed the last row and that
        // count more pixels fit in the current row.
        auto room = [&](int count) {
            if (row >= height_) Bad("the RLE data runs past the end of the picture");
            if (x + count > width_)
                Bad("an RLE run goes past the end of row " + std::to_string(height_ - 1 - row));
        };
        for (;;) {
            // Each step reads a pair of bytes: a nonzero first byte starts an encoded run of that
            // many pixels of the second byte, and a zero first byte makes the second an escape
            // code.
            const std::uint8_t count = next();
            const std::uint8_t code = next();
            if (count > 0) {
                room(count);
                // In RLE4 the run alternates the two nibbles of code, high first: count 5 with
                // code 0x12 gives 1, 2, 1, 2, 1.
                for (int i = 0; i < count; ++i) put(!four ? code : (i & 1) ? code & 15 : code >> 4);
            } else if (code == 0) {
                x = 0;
                // row may reach height_, so a final end-of-line just before the end-of-bitmap
                // marker is accepted; any pixel written after it fails room.
                if (++row > height_) Bad("the RLE data runs past the end of the picture");
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                // The two delta bytes move right by the first and up by the second; the pixels
                // passed over keep index 0.
                x += next();
                row += next();
                if (x > width_ || row > height_)
                    Bad("an RLE delta moves past the end of the picture");
            } else {
                room(code);
                // An absolute run stores code pixels literally, two per byte in RLE4: 5 pixels
                // take 3 bytes and one padding byte follows, while 3 take 2 bytes and no padding.
                const int bytes = four ? (code + 1) / 2 : code;
                std::uint8_t b = 0;
                for (int i = 0; i < code; ++i) {
                    if (!four || (i & 1) == 0) b = next();
                    put(!four ? b : (i & 1) ? b & 15 : b >> 4);
                }
                if (bytes & 1) next(); // absolute runs are padded to 16 bits
            }
        }
        // The conversion runs top row first, and an index beyond the palette is refused here,
        // naming the pixel.
        for (int y = 0; y < height_; ++y)
            for (int px = 0; px < width_; ++px)
                PutIndex(out.data(), px, y, indices[static_cast<std::size_t>(y) * width_ + px]);
    }

    const Input& in_;
    const std::string& name_;
    // The file's first bytes, at most kMaxHeadSize, read once by ReadHeaders.
    std::vector<std::uint8_t> head_;
    int width_ = 0, height_ = 0;
    unsigned bpp_ = 0;
    std::uint32_t compression_ = kRgb;
    bool topDown_ = false;
    std::uint64_t dataOffset_ = 0;
    Channel red_, green_, blue_, alpha_;
    // Stays empty for depths above 8.
    std::vector<Rgb> palette_;
};

// Runs only after ReadPngPicture has returned, so a PNG error leaves the Bitmap's members as they
// were.
void TakePng(PngPicture png, int& width, int& height, std::vector<std::uint8_t>& pixels,
             int& notOpaque) {
    width = png.width;
    height = png.height;
    pixels = std::move(png.pixels);
    notOpaque = png.notOpaque;
}

} // namespace

// PictureFileFormat uses this too, so a file is taken as BMP only when its header size is one the
// decoder accepts.
bool BmpInfoHeaderSizeKnown(std::uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Only the first four bytes are read to tell the formats apart. A PNG file passes CheckPngFileSize
// and is then read whole into memory, while a BMP file is decoded straight from the file.
void Bitmap::LoadFromFile(const std::string& path) {
    FileInput input(path);
    std::uint8_t head[4];
    // A file shorter than 4 bytes gives fewer bytes, and FormatOf then picks BMP.
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(input.Size(), 4));
    input.ReadAt(0, head, got);
    if (FormatOf({head, got}) == PictureFormat::Png) {
        CheckPngFileSize(input.Size(), path);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input.Size()));
        input.ReadAt(0, bytes.data(), bytes.size());
        TakePng(ReadPngPicture(bytes, path), width_, height_, pixels_, notOpaque_);
        return;
    }
    // The decoder assigns the members only after decoding has succeeded, so an exception keeps the
    // previous picture.
    Decoder(input, path).Run(width_, height_, pixels_, notOpaque_);
}

void Bitmap::LoadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (FormatOf(bytes) == PictureFormat::Png) {
        TakePng(ReadPngPicture(bytes, name), width_, height_, pixels_, notOpaque_);
        return;
    }
    MemoryInput input(bytes);
    Decoder(input, name).Run(width_, height_, pixels_, notOpaque_);
}

} // namespace korvane
