// PNG reading through libspng. A file is the 8-byte signature, then chunks (4-byte
// big-endian length, 4-byte type, data, CRC-32 of type and data): IHDR (width,
// height, bit depth, colour type, compression, filter, interlace), PLTE for palette
// pictures, optional tRNS, the IDAT chunks holding one zlib stream of filtered rows,
// and IEND. The library decodes the stored samples; mapping them to colours is done
// here, so that nothing it would guess (a black for a missing palette entry, the high
// byte of a 16-bit sample) slips through.
#include "png_picture.hpp"

#include "bitmap.hpp"
#include "picture_format.hpp"
#include "png_chunks.hpp"

#include "spng_library.hpp"

#include <memory>
#include <stdexcept>

namespace korvane {

namespace {

// An ancillary chunk larger than this is skipped unread; all kept ones together may
// take the cache limit.
constexpr std::size_t kChunkLimit = std::size_t{1} << 20;
constexpr std::size_t kCacheLimit = std::size_t{16} << 20;

// Where IHDR lies in a file whose signature and first chunk the library accepted.
constexpr std::size_t kIhdrData = 16;
constexpr std::size_t kIhdrEnd = kIhdrData + 13 + 4;

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct CtxFree {
    void operator()(spng_ctx* ctx) const { Spng().ctx_free(ctx); }
};

class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes), name_(name) {}

    PngPicture Run() {
        CheckPngFileSize(bytes_.size(), name_);
        ctx_.reset(Spng().ctx_new(0));
        if (!ctx_) Bad("out of memory");
        // The defaults would drop ancillary chunks with a wrong CRC without a word.
        Check(Spng().set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR));
        Check(Spng().set_image_limits(ctx_.get(), MaxPictureSide, MaxPictureSide));
        Check(Spng().set_chunk_limits(ctx_.get(), kChunkLimit, kCacheLimit));
        Check(Spng().set_png_buffer(ctx_.get(), bytes_.data(), bytes_.size()));

        spng_ihdr ihdr{};
        if (const int error = Spng().get_ihdr(ctx_.get(), &ihdr)) RefuseHeader(error);
        CheckPictureSize(name_, ihdr.width, ihdr.height);

        // Stored samples, not converted: 16-bit ones big-endian, small ones packed.
        std::size_t size = 0;
        Check(Spng().decoded_image_size(ctx_.get(), SPNG_FMT_RAW, &size));
        std::vector<std::uint8_t> raw(size);
        Check(Spng().decode_image(ctx_.get(), raw.data(), raw.size(), SPNG_FMT_RAW, 0));
        // Reads on to IEND: a file cut after its image data, or a bad CRC in a later
        // chunk, shows only here.
        Check(Spng().decode_chunks(ctx_.get()));
        // What the library lets through: chunk order, tRNS lengths, IEND's CRC, Adler-32.
        png::CheckChunks(bytes_, name_);

        PngPicture out;
        out.width = static_cast<int>(ihdr.width);
        out.height = static_cast<int>(ihdr.height);
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        Convert(ihdr, raw, out);
        return out;
    }

  private:
    [[noreturn]] void Bad(const std::string& what) const {
        throw std::runtime_error(name_ + ": " + what);
    }

    void Check(int error) const {
        if (error != 0) Fail(error);
    }

    [[noreturn]] void Fail(int error) const { Bad(png::Reason(error)); }

    // The library checks IHDR's fields before its CRC; its own words for a size it
    // refuses are replaced by the ones every picture gets, once the chunk is sound.
    [[noreturn]] void RefuseHeader(int error) const {
        const bool size = error == SPNG_EWIDTH || error == SPNG_EHEIGHT ||
                          error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT;
        if (!size) Fail(error);
        if (bytes_.size() < kIhdrEnd) Fail(SPNG_IO_EOF);
        const std::uint8_t* chunk = bytes_.data() + kIhdrData - 4;
        if (Spng().crc32(0, chunk, 17) != U32(chunk + 17)) Fail(SPNG_ECHUNK_CRC);
        const std::uint32_t width = U32(chunk + 4), height = U32(chunk + 8);
        if (width == 0) Bad("the width is 0");
        if (height == 0) Bad("the height is 0");
        CheckPictureSize(name_, width, height);
        Fail(error);
    }

    void Convert(const spng_ihdr& ihdr, const std::vector<std::uint8_t>& raw,
                 PngPicture& out) const {
        const int depth = ihdr.bit_depth;
        const int type = ihdr.color_type;
        const int channels = type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                             : type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                             : type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                       : 1;
        const bool alpha =
            type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        const int colourChannels = alpha ? channels - 1 : channels;
        const std::size_t stride = (static_cast<std::size_t>(out.width) * channels * depth + 7) / 8;
        const std::uint32_t maxSample = (1u << depth) - 1;

        spng_plte plte{};
        if (type == SPNG_COLOR_TYPE_INDEXED && Spng().get_plte(ctx_.get(), &plte) != 0)
            Fail(SPNG_ENOPLTE);
        spng_trns trns{};
        const bool hasTrns = Spng().get_trns(ctx_.get(), &trns) == 0;

        auto sample = [&](const std::uint8_t* row, std::size_t i) -> std::uint32_t {
            if (depth == 16) return std::uint32_t{row[2 * i]} << 8 | row[2 * i + 1];
            if (depth == 8) return row[i];
            const std::size_t bit = i * depth;
            return row[bit / 8] >> (8 - depth - bit % 8) & maxSample;
        };
        auto level = [&](std::uint32_t v) -> std::uint8_t {
            if (depth == 16) return static_cast<std::uint8_t>(v / 257);
            return static_cast<std::uint8_t>(v * 255 / maxSample);
        };

        std::uint8_t* dst = out.pixels.data();
        for (int y = 0; y < out.height; ++y) {
            const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < out.width; ++x, dst += 3) {
                std::uint32_t s[4];
                for (int c = 0; c < channels; ++c)
                    s[c] = sample(row, static_cast<std::size_t>(x) * channels + c);
                bool opaque = true;
                if (type == SPNG_COLOR_TYPE_INDEXED) {
                    if (s[0] >= plte.n_entries)
                        Bad("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") uses colour " + std::to_string(s[0]) + " of a " +
                            std::to_string(plte.n_entries) + "-colour palette");
                    const spng_plte_entry& e = plte.entries[s[0]];
                    dst[0] = e.blue;
                    dst[1] = e.green;
                    dst[2] = e.red;
                    opaque =
                        !hasTrns || s[0] >= trns.n_type3_entries || trns.type3_alpha[s[0]] == 255;
                } else {
                    if (depth == 16)
                        for (int c = 0; c < colourChannels; ++c)
                            if (s[c] % 257 != 0)
                                Bad("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                    ") has the 16-bit sample " + std::to_string(s[c]) +
                                    ", which is no exact 8-bit value; save the picture with 8 "
                                    "bits per channel");
                    if (colourChannels == 1) {
                        dst[0] = dst[1] = dst[2] = level(s[0]);
                        if (hasTrns && !alpha) opaque = s[0] != trns.gray;
                    } else {
                        dst[0] = level(s[2]);
                        dst[1] = level(s[1]);
                        dst[2] = level(s[0]);
                        if (hasTrns && !alpha)
                            opaque = s[0] != trns.red || s[1] != trns.green || s[2] != trns.blue;
                    }
                    if (alpha) opaque = s[channels - 1] == maxSample;
                }
                if (!opaque) ++out.notOpaque;
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    std::unique_ptr<spng_ctx, CtxFree> ctx_;
};

} // namespace

void CheckPngFileSize(std::uint64_t size, const std::string& name) {
    if (size > MaxPngFileSize)
        throw std::runtime_error(name + ": the file is " + std::to_string(size) +
                                 " bytes; a PNG picture may take at most " +
                                 std::to_string(MaxPngFileSize));
}

PngPicture ReadPngPicture(std::span<const std::uint8_t> bytes, const std::string& name) {
    return Reader(bytes, name).Run();
}

} // namespace korvane
