/*
 * Converts between PNG bytes and the in-memory Image through the libspng calls behind Spng(). It
 * can encode a whole picture to a buffer, stream one row by row to a sink, or decode a file to
 * 8-bit RGBA. Encode and RowEncoder both check the frame with CheckFrame and share Configure for
 * the header, compression, Software text and palette, so both build their output from the same
 * settings. Decode lets libspng read the pixels under side, chunk and CRC limits, then runs
 * CheckChunks over the same bytes; palette pictures go through DecodeIndexed so that a bad index
 * is reported by position. ReadFileSize and ReadSoftware read only the start of a file, and ToRgba
 * and ToIndexed convert between the two pixel forms.
 */
#include "png.hpp"

#include "input_file.hpp"
#include "png_chunks.hpp"
#include "spng_library.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace korvane::png {

namespace {

// Deleter for Context, so the libspng context is released on every exit from Encode, Decode or a
// RowEncoder, an exception included.
struct ContextFree {
    void operator()(spng_ctx* ctx) const { Spng().ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// A fresh libspng context; a null result from ctx_new becomes std::bad_alloc, so callers never
// hold a null Context.
Context NewContext(int flags) {
    Context ctx(Spng().ctx_new(flags));
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// Formats a size for messages: 640 and 480 give "640 × 480".
std::string Size(std::size_t width, std::size_t height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// Refuses a frame before any libspng call. Both sides must be 1 to MaxSide, and the palette may
// hold at most 256 entries, the most an 8-bit index can reach. An empty palette means RGBA and
// passes.
void CheckFrame(int width, int height, std::size_t paletteSize) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("A PNG picture cannot be " + Size(width, height) + " pixels");
    if (width > MaxSide || height > MaxSide)
        throw std::runtime_error("A picture of " + Size(width, height) + " pixels is larger than " +
                                 Size(MaxSide, MaxSide));
    if (paletteSize > 256) throw std::runtime_error("A palette holds at most 256 colours");
}

// Every byte must name an existing entry; with a 2-entry palette, a byte of 2 throws naming index
// 2 and a palette of 2.
void CheckIndices(std::span<const std::uint8_t> pixels, std::size_t paletteSize) {
    for (const std::uint8_t index : pixels)
        if (index >= paletteSize)
            throw std::runtime_error("Pixel index " + std::to_string(index) +
                                     " is outside the palette of " + std::to_string(paletteSize));
}

// Checks an Image before encoding: first the frame, then that the pixel buffer matches the size (3
// × 2 needs 24 bytes as RGBA and 6 as indices), then the indices themselves.
void CheckShape(const Image& image) {
    CheckFrame(image.width, image.height, image.palette.size());
    // Multiplied in size_t after CheckFrame has kept each side at most MaxSide, so even 16384 ×
    // 16384 × 4 fits.
    const std::size_t expected = static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(image.height) * image.PixelBytes();
    if (image.pixels.size() != expected)
        throw std::runtime_error("The picture holds " + std::to_string(image.pixels.size()) +
                                 " pixel bytes, not " + std::to_string(expected));
    if (image.Indexed()) CheckIndices(image.pixels, image.palette.size());
}

// Turns a libspng error code into the encoders' exception, using libspng's own text for the code.
[[noreturn]] void EncodeFailed(int error) {
    throw std::runtime_error(std::string("Cannot encode PNG: ") + Spng().strerror(error));
}

// The header, palette and options of every encoded picture, whether whole or row by row.
// libspng keeps a pointer to the Software text, not a copy: options must outlive c.
int Configure(spng_ctx* c, int width, int height, std::span<const Rgba> palette,
              const EncodeOptions& options) {
    // A Software text longer than MaxSoftwareBytes is refused, not cut, so the chunk always holds
    // the whole text.
    if (options.software.size() > MaxSoftwareBytes)
        throw std::runtime_error("Cannot encode PNG: a Software text of " +
                                 std::to_string(options.software.size()) + " bytes");
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    // An empty palette gives colour type 6 (RGBA) and a palette gives colour type 3. Both are 8
    // bits deep, matching PixelBytes' 4 or 1 bytes per pixel.
    ihdr.color_type = palette.empty() ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_INDEXED;
    // Each step runs only while the ones before it succeeded, so the first libspng error is the
    // one returned.
    int error = Spng().set_option(c, SPNG_IMG_COMPRESSION_LEVEL, options.compressionLevel);
    if (!error)
        error = Spng().set_option(c, SPNG_FILTER_CHOICE,
                                  options.filter ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING);
    if (!error) error = Spng().set_ihdr(c, &ihdr);
    if (!error && !options.software.empty()) {
        spng_text text{};
        // sizeof copies the keyword together with its closing zero.
        std::memcpy(text.keyword, SoftwareKeyword, sizeof SoftwareKeyword);
        text.type = SPNG_TEXT;
        text.length = options.software.size();
        text.text = const_cast<char*>(options.software.data());
        error = Spng().set_text(c, &text, 1);
    }
    if (!error && !palette.empty()) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        bool opaque = true;
        // PLTE stores only red, green and blue, so each alpha goes into the tRNS table at the same
        // index. opaque records whether any entry needs one.
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const Rgba& colour = palette[i];
            plte.entries[i] = {colour.r, colour.g, colour.b, 255};
            trns.type3_alpha[i] = colour.a;
            if (colour.a != 255) opaque = false;
        }
        error = Spng().set_plte(c, &plte);
        // An all-opaque palette gets no tRNS chunk.
        if (!opaque && !error) {
            // Entries after the last translucent one default to opaque.
            std::uint32_t count = plte.n_entries;
            while (count > 0 && trns.type3_alpha[count - 1] == 255) --count;
            // Alphas 0, 255, 128, 255, 255 give a count of 3: the two trailing opaque entries are
            // dropped, and tRNS holds three alphas.
            trns.n_type3_entries = count;
            error = Spng().set_trns(c, &trns);
        }
    }
    // Returns the libspng code instead of throwing, so Encode reports it through EncodeFailed and
    // RowEncoder through State::Check.
    return error;
}

// A regular file of at most MaxFileBytes, open for reading.
class File {
  public:
    // The size limit is checked on opening, before any byte is read, so an oversized file never
    // gets a buffer.
    explicit File(const std::string& path) : file_(path) {
        if (file_.Size() > MaxFileBytes)
            throw std::runtime_error(path + ": a PNG file of " + std::to_string(file_.Size()) +
                                     " bytes is larger than the " + std::to_string(MaxFileBytes) +
                                     " read");
    }

    std::size_t Size() const { return static_cast<std::size_t>(file_.Size()); }

    // Up to size bytes from the start; fewer when the file ends first.
    std::vector<std::uint8_t> Read(std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        // The count that ReadAt returns trims the vector, so a file shorter than size yields only
        // the bytes it has.
        bytes.resize(file_.ReadAt(0, bytes.data(), bytes.size()));
        return bytes;
    }

  private:
    InputFile file_;
};

// The limits on a picture's size that Decode applies, for the header's width and height.
void CheckDecodedSize(std::uint64_t width, std::uint64_t height, const std::string& name) {
    if (width > MaxSide || height > MaxSide)
        throw std::runtime_error(name + ": the picture is " + Size(width, height) +
                                 " pixels, larger than " + Size(MaxSide, MaxSide));
    // Computed in 64 bits after the side check, so the product cannot wrap. 16384 × 4096 × 4 is
    // exactly MaxDecodedBytes and passes, while 16384 × 16384 × 4 is 1 GiB and is refused.
    const std::uint64_t length = width * height * 4;
    if (length > MaxDecodedBytes)
        throw std::runtime_error(name + ": the picture is " + Size(width, height) +
                                 " pixels; decoded it would take " + std::to_string(length) +
                                 " bytes, more than the " + std::to_string(MaxDecodedBytes) +
                                 " allowed");
}

// A palette picture decoded from its stored indices, so that an index past the palette
// is refused in the picture reader's words instead of drawn as black.
Image DecodeIndexed(spng_ctx* c, const spng_ihdr& ihdr, std::span<const std::uint8_t> bytes,
                    const std::string& name) {
    // Prefixes the file's name to Reason's wording of a libspng error.
    const auto fail = [&](int error) -> std::runtime_error {
        return std::runtime_error(name + ": " + Reason(error));
    };
    std::size_t length = 0;
    // SPNG_FMT_RAW keeps the stored indices, packed at the file's bit depth, instead of having
    // libspng look up the palette.
    int error = Spng().decoded_image_size(c, SPNG_FMT_RAW, &length);
    if (error) throw fail(error);
    std::vector<std::uint8_t> raw(length);
    error = Spng().decode_image(c, raw.data(), raw.size(), SPNG_FMT_RAW, 0);
    // Reads on to IEND, as Decode does for the other colour types, before the chunk walk.
    if (!error) error = Spng().decode_chunks(c);
    if (error) throw fail(error);
    // The same structural walk as Decode's RGBA path, done before any pixel is looked at.
    CheckChunks(bytes, name);
    spng_plte plte{};
    error = Spng().get_plte(c, &plte);
    if (error) throw fail(error);
    spng_trns trns{};
    // tRNS is optional. Without one, n_type3_entries is 0, and every colour comes out opaque at
    // the alpha step below.
    if (Spng().get_trns(c, &trns) != 0) trns.n_type3_entries = 0;

    Image image = MakeRgba(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
    const unsigned depth = ihdr.bit_depth;
    // Bytes per stored row, rounded up: width 5 at depth 2 is 10 bits, so the row takes 2 bytes.
    const std::size_t stride = (std::size_t{ihdr.width} * depth + 7) / 8;
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const std::uint8_t* row = raw.data() + y * stride;
        for (std::uint32_t x = 0; x < ihdr.width; ++x, out += 4) {
            const std::size_t bit = std::size_t{x} * depth;
            // Indices are packed from the high bits down. At depth 2, x = 5 starts at bit 10, so
            // the index is byte 1 shifted right by 4 and masked with 3. At depth 8 the shift is 0
            // and the mask 255.
            const unsigned index = row[bit / 8] >> (8 - depth - bit % 8) & ((1u << depth) - 1);
            // Checked here rather than left to libspng, so the message names the pixel and the
            // size of the palette.
            if (index >= plte.n_entries)
                throw std::runtime_error(name + ": pixel (" + std::to_string(x) + ", " +
                                         std::to_string(y) + ") uses colour " +
                                         std::to_string(index) + " of a " +
                                         std::to_string(plte.n_entries) + "-colour palette");
            const spng_plte_entry& entry = plte.entries[index];
            out[0] = entry.red;
            out[1] = entry.green;
            out[2] = entry.blue;
            // Entries past the tRNS table are opaque, which is what lets Configure drop trailing
            // 255s when it writes tRNS.
            out[3] = index < trns.n_type3_entries ? trns.type3_alpha[index] : 255;
        }
    }
    return image;
}

} // namespace

// Row-major index y × width + x. Nothing is range-checked here, so x and y must lie inside the
// picture.
Rgba Image::At(int x, int y) const {
    const std::size_t i =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    if (Indexed()) return palette[pixels[i]];
    const std::uint8_t* p = &pixels[i * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Zero-filled, so every channel of every pixel, alpha included, starts at 0.
Image MakeRgba(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return image;
}

// Validated before any context exists, so a malformed Image fails with CheckShape's message rather
// than libspng's.
std::vector<std::uint8_t> Encode(const Image& image, const EncodeOptions& options) {
    CheckShape(image);
    const Context ctx = NewContext(SPNG_CTX_ENCODER);
    spng_ctx* c = ctx.get();
    // libspng encodes into a buffer it grows itself; get_png_buffer hands that buffer over once
    // the FINALIZE encode has finished the file.
    int error = Spng().set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
    if (!error) error = Configure(c, image.width, image.height, image.palette, options);
    if (!error)
        error = Spng().encode_image(c, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                    SPNG_ENCODE_FINALIZE);
    if (error) EncodeFailed(error);
    std::size_t length = 0;
    // On failure the buffer is null and error holds the reason. Otherwise the bytes are copied
    // out, and the buffer is then released with std::free.
    void* buffer = Spng().get_png_buffer(c, &length, &error);
    if (!buffer) EncodeFailed(error);
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> bytes(begin, begin + length);
    std::free(buffer);
    return bytes;
}

// Everything a RowEncoder needs across calls. It is kept behind a pointer so that its address,
// given to libspng as the stream's user data, stays fixed.
struct RowEncoder::State {
    EncodeOptions options; // Configure's, kept as long as the context
    Context ctx;
    Sink sink;
    // Nonzero only for palette pictures; Write checks each row's indices against it.
    std::size_t paletteSize = 0;
    // Bytes per row: width × 4 for RGBA, width × 1 for indices.
    std::size_t rowBytes = 0;
    // Counts down from height; at 0 the file is whole and further rows are refused.
    int rowsLeft = 0;
    std::exception_ptr sinkError; // thrown by the sink, kept across libspng's C frames

    // libspng's write callback: it passes each block of encoded bytes to the sink in order. An
    // exception from the sink becomes SPNG_IO_ERROR for libspng, while the exception itself waits
    // in sinkError.
    static int Write(spng_ctx*, void* user, void* data, std::size_t length) {
        auto* state = static_cast<State*>(user);
        try {
            state->sink(static_cast<const std::uint8_t*>(data), length);
            return 0;
        } catch (...) {
            state->sinkError = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // The sink's own exception takes precedence over the IO error code it caused, so callers see
    // what the sink threw.
    void Check(int error) {
        if (sinkError) std::rethrow_exception(sinkError);
        if (error) EncodeFailed(error);
    }
};

RowEncoder::RowEncoder(int width, int height, std::span<const Rgba> palette, Sink sink,
                       const EncodeOptions& options)
    : state_(std::make_unique<State>()) {
    // The same frame rules as Encode; row contents are checked as each row arrives.
    CheckFrame(width, height, palette.size());
    State& s = *state_;
    // options is copied first and Configure is given the copy, because the context refers to its
    // Software text for as long as the context lives.
    s.options = options;
    s.ctx = NewContext(SPNG_CTX_ENCODER);
    s.sink = std::move(sink);
    s.paletteSize = palette.size();
    s.rowBytes = static_cast<std::size_t>(width) * (palette.empty() ? 4 : 1);
    s.rowsLeft = height;
    // The stream callback gets &s, which stays valid because State lives on the heap for the
    // encoder's lifetime.
    int error = Spng().set_png_stream(s.ctx.get(), &State::Write, &s);
    if (!error) error = Configure(s.ctx.get(), width, height, palette, s.options);
    // With no image buffer and SPNG_ENCODE_PROGRESSIVE, this starts the file and leaves the pixel
    // data to encode_row.
    if (!error)
        error = Spng().encode_image(s.ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    s.Check(error);
}

RowEncoder::~RowEncoder() = default;

void RowEncoder::Write(std::span<const std::uint8_t> row) {
    State& s = *state_;
    // Rows past the height are refused before libspng sees them.
    if (s.rowsLeft == 0) throw std::runtime_error("Cannot encode PNG: every row is written");
    if (row.size() != s.rowBytes)
        throw std::runtime_error("A row of " + std::to_string(row.size()) + " bytes, not " +
                                 std::to_string(s.rowBytes));
    if (s.paletteSize > 0) CheckIndices(row, s.paletteSize);
    // rowsLeft drops even when encoding fails; Check then throws.
    int error = Spng().encode_row(s.ctx.get(), row.data(), row.size());
    --s.rowsLeft;
    // The last row ends the image and, with it, the file.
    if (s.rowsLeft == 0 && error == SPNG_EOI) error = 0;
    s.Check(error);
}

// True once height rows have gone through Write.
bool RowEncoder::Done() const { return state_->rowsLeft == 0; }

Image Decode(std::span<const std::uint8_t> bytes, const std::string& name) {
    const auto fail = [&](const std::string& reason) -> std::runtime_error {
        return std::runtime_error(name + ": " + reason);
    };
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Checked before libspng, so a non-PNG gets this message rather than libspng's signature
    // error.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        throw fail("not a PNG file (it does not start with the PNG signature)");
    const Context ctx = NewContext(0);
    spng_ctx* c = ctx.get();
    // The limits are set before the buffer is attached, so libspng applies them from the header
    // on.
    int error = Spng().set_image_limits(c, MaxSide, MaxSide);
    if (!error) error = Spng().set_chunk_limits(c, MaxChunkBytes, MaxChunkBytes);
    // A CRC mismatch is an error in every chunk, whether critical or ancillary.
    if (!error) error = Spng().set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (!error) error = Spng().set_png_buffer(c, bytes.data(), bytes.size());
    if (error) throw fail(Reason(error));

    spng_ihdr ihdr{};
    error = Spng().get_ihdr(c, &ihdr);
    // On a user-limit error, the sides are read straight from IHDR's data at bytes 16 and 20
    // (after the 8-byte signature and the chunk's length and type), so the message can give them.
    if ((error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) && bytes.size() >= 24) {
        // The header's sizes were read, so they are at hand for the message.
        const auto be32 = [&](std::size_t at) {
            return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                   std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
        };
        // Throws with the sizes. If neither limit is passed, the generic reason below is thrown
        // instead.
        CheckDecodedSize(be32(16), be32(20), name);
    }
    if (error) throw fail(Reason(error));
    // Sides within MaxSide can still make a decoded picture larger than MaxDecodedBytes.
    CheckDecodedSize(ihdr.width, ihdr.height, name);
    // Palette pictures take their own path, so an index past the palette is refused with its
    // position.
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) return DecodeIndexed(c, ihdr, bytes, name);
    std::size_t length = 0;
    error = Spng().decoded_image_size(c, SPNG_FMT_RGBA8, &length);
    if (error) throw fail(Reason(error));

    Image image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    image.pixels.resize(length);
    // SPNG_DECODE_TRNS applies a tRNS chunk's transparency to the alpha channel of grey and RGB
    // pictures.
    error = Spng().decode_image(c, image.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    // The image can be complete before the last IDAT's CRC is read: read on to IEND.
    if (!error) error = Spng().decode_chunks(c);
    if (error) throw fail(Reason(error));
    // The same structural walk as the palette path, run after libspng has read the file.
    CheckChunks(bytes, name);
    return image;
}

Image ReadFile(const std::string& path) {
    File file(path);
    // Reads the whole file, within MaxFileBytes, and names errors after path.
    return Decode(file.Read(file.Size()), path);
}

Dimensions ReadFileSize(const std::string& path) {
    File file(path);
    // Only the signature and IHDR are read; a shorter file is left for ReadHeader to refuse as cut
    // short.
    const std::vector<std::uint8_t> start = file.Read(std::min(file.Size(), HeaderBytes));
    const Header header = ReadHeader(start, path);
    CheckDecodedSize(header.width, header.height, path);
    return {static_cast<int>(header.width), static_cast<int>(header.height)};
}

// Every failure, a thrown one included, gives nothing rather than an exception.
std::optional<std::string> ReadSoftware(const std::string& path) {
    try {
        const InputFile file(path);
        std::uint8_t head[HeaderBytes];
        // A file shorter than the signature and IHDR has no Software text.
        if (file.ReadAt(0, head, sizeof head) != sizeof head) return std::nullopt;
        // Throws for a bad signature or IHDR, which the catch below turns into nothing.
        ReadHeader(head, path);
        const auto be32 = [](const std::uint8_t* p) {
            return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                   std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
        };
        constexpr std::size_t keyword = sizeof SoftwareKeyword; // its closing zero separates
        // Walks the chunk headers from the end of IHDR; each chunk spans 12 bytes plus its data.
        for (std::uint64_t at = HeaderBytes;;) {
            std::uint8_t chunk[8];
            if (file.ReadAt(at, chunk, sizeof chunk) != sizeof chunk) return std::nullopt;
            const std::uint32_t length = be32(chunk);
            // A length over 2^31 − 1 is not valid PNG, so the walk stops.
            if (length > 0x7FFFFFFF) return std::nullopt;
            const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
            // Only chunks before the image data count, so the walk stops at the first IDAT or at
            // IEND.
            if (type == "IDAT" || type == "IEND") return std::nullopt;
            // A tEXt is read in full only when it can hold the keyword with its zero and no more
            // than MaxSoftwareBytes of text: a length of 14 is 9 keyword bytes and 5 text bytes.
            if (type == "tEXt" && length >= keyword && length <= keyword + MaxSoftwareBytes) {
                // Type, data and CRC together. The CRC covers the first 4 + length bytes and is
                // stored right after them.
                std::vector<std::uint8_t> body(4 + std::size_t{length} + 4);
                if (file.ReadAt(at + 4, body.data(), body.size()) != body.size())
                    return std::nullopt;
                if (Spng().crc32(0, body.data(), 4 + length) != be32(&body[4 + length]))
                    return std::nullopt;
                // The keyword is compared with its closing zero, so a keyword that only starts
                // with Software does not match. A tEXt with another keyword is passed over and the
                // walk goes on.
                if (std::memcmp(&body[4], SoftwareKeyword, keyword) == 0)
                    return std::string(reinterpret_cast<const char*>(&body[4 + keyword]),
                                       length - keyword);
            }
            // Computed in 64 bits, so a long chunk cannot wrap the offset.
            at += std::uint64_t{length} + 12;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Image ToRgba(const Image& image) {
    if (!image.Indexed()) return image;
    Image rgba = MakeRgba(image.width, image.height);
    std::uint8_t* out = rgba.pixels.data();
    for (const std::uint8_t index : image.pixels) {
        // at() throws std::out_of_range for an index past the palette instead of reading beyond
        // it.
        const Rgba& colour = image.palette.at(index);
        *out++ = colour.r;
        *out++ = colour.g;
        *out++ = colour.b;
        *out++ = colour.a;
    }
    return rgba;
}

std::optional<Image> ToIndexed(const Image& image) {
    // Already indexed: returned with its palette as it is.
    if (image.Indexed()) return image;
    Image indexed;
    indexed.width = image.width;
    indexed.height = image.height;
    indexed.pixels.reserve(image.pixels.size() / 4);
    std::unordered_map<std::uint32_t, std::uint8_t> slots;
    std::optional<std::uint32_t> lastKey; // runs of one colour skip the lookup
    std::uint8_t last = 0;
    // Steps over whole 4-byte pixels; a trailing partial group is not visited.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint8_t* p = &image.pixels[i];
        // Packs red, green, blue and alpha into one key, so two pixels share a slot only when all
        // four channels match.
        const std::uint32_t key = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                  std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
        if (key != lastKey) {
            // A new colour gets the next index, slots.size() taken before insertion. The 257th
            // distinct colour returns nothing before its index is ever used.
            auto [slot, added] = slots.try_emplace(key, static_cast<std::uint8_t>(slots.size()));
            if (added) {
                if (indexed.palette.size() == 256) return std::nullopt;
                indexed.palette.push_back({p[0], p[1], p[2], p[3]});
            }
            lastKey = key;
            last = slot->second;
        }
        indexed.pixels.push_back(last);
    }
    return indexed;
}

} // namespace korvane::png
