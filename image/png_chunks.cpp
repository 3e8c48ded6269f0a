// A PNG file is the 8-byte signature, then chunks: a 4-byte big-endian length, a 4-byte
// type, the data, and a CRC-32 of type and data. IHDR comes first (width, height, bit
// depth, colour type, compression, filter, interlace: 13 bytes), IEND last and empty.
#include "png_chunks.hpp"

#include "spng_library.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

namespace korvane::png {

namespace {

// The 8 bytes every PNG file starts with; ReadHeader compares them byte for byte.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Offset of the chunk after IHDR: the 8-byte signature, IHDR's length and type, its 13 data bytes
// and its 4-byte CRC, 33 in all.
constexpr std::size_t kIhdrEnd = 8 + 8 + 13 + 4;
// The largest chunk length PNG allows, 2^31 − 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

const char* const kCutShort = "the file is cut short: it ends before its IEND chunk";
const char* const kBadCrc = "a chunk's checksum is wrong: the file is damaged";
const char* const kBadData = "the compressed pixel data is damaged";

// A big-endian 32-bit value, the form in which PNG stores lengths, CRCs and IHDR's sides.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

[[noreturn]] void Bad(const std::string& name, const std::string& reason) {
    throw std::runtime_error(name + ": " + reason);
}

// The chunk at `at` whole, its CRC right: its data length.
std::uint32_t CheckChunk(std::span<const std::uint8_t> bytes, std::size_t at,
                         const std::string& name) {
    // The chunk's 4-byte length and 4-byte type must be present; a file that ends sooner is cut
    // short.
    if (bytes.size() - at < 8) Bad(name, kCutShort);
    const std::uint32_t length = U32(bytes.data() + at);
    if (length > kMaxChunkLength) Bad(name, Reason(SPNG_ECHUNK_SIZE));
    // After the 8-byte head, the remaining bytes must hold the data and the 4-byte CRC.
    if (bytes.size() - at - 8 < std::size_t{length} + 4) Bad(name, kCutShort);
    const std::uint8_t* typeAndData = bytes.data() + at + 4;
    // The CRC covers type and data, length + 4 bytes, and is stored right after them.
    if (Spng().crc32(0, typeAndData, length + 4) != U32(typeAndData + 4 + length))
        Bad(name, kBadCrc);
    return length;
}

// The IDAT chunks' zlib stream, inflated into a scratch buffer to check it to its end.
class StreamCheck {
  public:
    // inflate_init takes zlib's version and the size of z_stream, as inflateInit does; a failure
    // is reported as out of memory.
    explicit StreamCheck(const std::string& name) : name_(name) {
        if (Spng().inflate_init(&z_, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
            Bad(name_, Reason(SPNG_EMEM));
    }
    // Releases zlib's state on every exit, including one thrown by Bad.
    ~StreamCheck() { Spng().inflate_end(&z_); }
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // Inflates one IDAT's data and discards the output, so only the stream's validity and whether
    // it has ended are learned.
    void Feed(const std::uint8_t* data, std::uint32_t length) {
        if (ended_)
            return; // what follows the stream inside IDAT is left alone, as the decoder does
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = length;
        // Repeats while input is left, or while a full scratch buffer shows that more output may
        // be waiting.
        do {
            z_.next_out = scratch_.data();
            z_.avail_out = static_cast<uInt>(scratch_.size());
            const int result = Spng().inflate(&z_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
                return;
            }
            if (result == Z_MEM_ERROR) Bad(name_, Reason(SPNG_EMEM));
            // Z_BUF_ERROR only means no progress is possible without more input, which the next
            // IDAT supplies; any other code means the data is damaged.
            if (result != Z_OK && result != Z_BUF_ERROR) Bad(name_, kBadData);
        } while (z_.avail_in > 0 || z_.avail_out == 0);
    }

    bool Ended() const { return ended_; }

  private:
    // A reference: the name given must outlive the check, as CheckChunks' parameter does.
    const std::string& name_;
    z_stream z_{};
    // 64 KiB of output per inflate call, overwritten each time.
    std::array<Bytef, 1 << 16> scratch_{};
    bool ended_ = false;
};

// Compares a chunk's 4-byte type with a name such as "IDAT".
bool Is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

} // namespace

// Maps the libspng codes the readers meet to plain reasons. kCutShort, kBadCrc and kBadData are
// shared with CheckChunks, so both routes word a fault the same way; other codes fall back to
// libspng's own text.
std::string Reason(int error) {
    switch (error) {
    case SPNG_IO_EOF: return kCutShort;
    case SPNG_ESIGNATURE: return "not a PNG file (its signature is damaged)";
    case SPNG_ECHUNK_CRC: return kBadCrc;
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM: return kBadData;
    case SPNG_EIDAT_TOO_SHORT: return "the compressed pixel data ends before the last row";
    case SPNG_ENOPLTE: return "a palette picture without a palette (no PLTE chunk)";
    case SPNG_ECHUNK_POS: return "its chunks are out of order, or the pixel data is missing";
    case SPNG_ECHUNK_LIMITS: return "the file holds more metadata than a picture may";
    case SPNG_EMEM: return "out of memory";
    default: return std::string("not a valid PNG file: ") + Spng().strerror(error);
    }
}

Header ReadHeader(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        Bad(name, "not a PNG file (it does not start with the PNG signature)");
    // The first chunk must be whole with its CRC right; its type sits at byte 12 and its data at
    // byte 16.
    const std::uint32_t length = CheckChunk(bytes, 8, name);
    if (length != 13 || !Is(bytes.data() + 12, "IHDR"))
        Bad(name, "not a valid PNG file: it does not start with an IHDR chunk of 13 bytes");
    const std::uint8_t* data = bytes.data() + 16;
    // Width, height, bit depth and colour type: the first four IHDR fields, in file order.
    Header header{U32(data), U32(data + 4), data[8], data[9]};
    if (header.width == 0) Bad(name, "the width is 0");
    if (header.height == 0) Bad(name, "the height is 0");
    return header;
}

void CheckChunks(std::span<const std::uint8_t> bytes, const std::string& name) {
    // Starts with the IHDR check, then visits every later chunk once, feeding IDAT data to the
    // stream check along the way.
    const Header header = ReadHeader(bytes, name);
    StreamCheck stream(name);
    bool palette = false, transparency = false, data = false, dataEnded = false;
    std::uint32_t paletteEntries = 0;
    const auto outOfOrder = [&](const char* what) {
        Bad(name, std::string("its chunks are out of order: ") + what);
    };
    // Ends only at IEND or by a throw; CheckChunk throws when the bytes run out first.
    for (std::size_t at = kIhdrEnd;;) {
        const std::uint32_t length = CheckChunk(bytes, at, name);
        const std::uint8_t* type = bytes.data() + at + 4;
        const std::uint8_t* content = type + 4;
        // Advanced before the type is examined, so each branch needs only type and content.
        at += std::size_t{length} + 12;
        if (Is(type, "IDAT")) {
            if (dataEnded) outOfOrder("the IDAT chunks are not in one run");
            data = true;
            stream.Feed(content, length);
            continue;
        }
        // Becomes true at the first non-IDAT chunk after an IDAT, so any later IDAT breaks the
        // run.
        dataEnded = data;
        if (Is(type, "PLTE")) {
            if (data) outOfOrder("PLTE comes after the pixel data");
            if (transparency) outOfOrder("tRNS comes before PLTE");
            palette = true;
            // Three bytes per palette colour.
            paletteEntries = length / 3;
        } else if (Is(type, "tRNS")) {
            if (transparency) Bad(name, "it holds two tRNS chunks");
            if (data) outOfOrder("tRNS comes after the pixel data");
            transparency = true;
            const std::string holds = "its tRNS chunk holds " + std::to_string(length);
            // Grey takes a 2-byte sample and RGB 6 bytes; a palette takes at most one alpha per
            // entry, and colour types with an alpha channel take no tRNS at all.
            switch (header.colourType) {
            case 0:
                if (length != 2) Bad(name, holds + " bytes, not the 2 of a grey picture");
                break;
            case 2:
                if (length != 6) Bad(name, holds + " bytes, not the 6 of an RGB picture");
                break;
            case 3:
                if (!palette) outOfOrder("tRNS comes before PLTE");
                if (length > paletteEntries)
                    Bad(name, holds + " entries, more than the " + std::to_string(paletteEntries) +
                                  " colours of its palette");
                break;
            default: Bad(name, "a picture with an alpha channel has a tRNS chunk");
            }
        } else if (Is(type, "IEND")) {
            if (length != 0) Bad(name, "not a valid PNG file: its IEND chunk is not empty");
            if (!data) Bad(name, Reason(SPNG_ECHUNK_POS));
            // A zlib stream whose end was never reached is missing its tail, so the file is
            // refused even though every chunk is whole.
            if (!stream.Ended()) Bad(name, "the compressed pixel data ends before its checksum");
            return;
        }
    }
}

} // namespace korvane::png
