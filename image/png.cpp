#include "png.hpp"

#include "spng_library.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace korvane::png {

namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { Spng().ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Context NewContext(int flags) {
    Context ctx(Spng().ctx_new(flags));
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

std::string Size(std::size_t width, std::size_t height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

void CheckShape(const Image& image) {
    if (image.width <= 0 || image.height <= 0)
        throw std::runtime_error("A PNG picture cannot be " + Size(image.width, image.height) +
                                 " pixels");
    if (image.width > MaxSide || image.height > MaxSide)
        throw std::runtime_error("A picture of " + Size(image.width, image.height) +
                                 " pixels is larger than " + Size(MaxSide, MaxSide));
    if (image.palette.size() > 256) throw std::runtime_error("A palette holds at most 256 colours");
    const std::size_t expected = static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(image.height) * image.PixelBytes();
    if (image.pixels.size() != expected)
        throw std::runtime_error("The picture holds " + std::to_string(image.pixels.size()) +
                                 " pixel bytes, not " + std::to_string(expected));
    if (image.Indexed())
        for (const std::uint8_t index : image.pixels)
            if (index >= image.palette.size())
                throw std::runtime_error("Pixel index " + std::to_string(index) +
                                         " is outside the palette of " +
                                         std::to_string(image.palette.size()));
}

std::string FileError(const std::string& what, const std::string& path, int error) {
    return what + path + ": " + std::strerror(error);
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
    // O_NONBLOCK: a FIFO must not hang the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error(FileError("Cannot open ", path, errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error(FileError("Cannot open ", path, errno));
    if (S_ISDIR(st.st_mode)) throw std::runtime_error(FileError("Cannot open ", path, EISDIR));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("Cannot open " + path + ": not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > MaxFileBytes)
        throw std::runtime_error(path + ": a PNG file of " + std::to_string(st.st_size) +
                                 " bytes is larger than the " + std::to_string(MaxFileBytes) +
                                 " read");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(FileError("Cannot read ", path, errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

Rgba Image::At(int x, int y) const {
    const std::size_t i =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    if (Indexed()) return palette[pixels[i]];
    const std::uint8_t* p = &pixels[i * 4];
    return {p[0], p[1], p[2], p[3]};
}

Image MakeRgba(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return image;
}

std::vector<std::uint8_t> Encode(const Image& image, const EncodeOptions& options) {
    CheckShape(image);
    const Context ctx = NewContext(SPNG_CTX_ENCODER);
    spng_ctx* c = ctx.get();
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.width);
    ihdr.height = static_cast<std::uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = image.Indexed() ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int error = Spng().set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
    if (!error) error = Spng().set_option(c, SPNG_IMG_COMPRESSION_LEVEL, options.compressionLevel);
    if (!error)
        error = Spng().set_option(c, SPNG_FILTER_CHOICE,
                                  options.filter ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING);
    if (!error) error = Spng().set_ihdr(c, &ihdr);
    if (!error && image.Indexed()) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<std::uint32_t>(image.palette.size());
        bool opaque = true;
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            const Rgba& colour = image.palette[i];
            plte.entries[i] = {colour.r, colour.g, colour.b, 255};
            trns.type3_alpha[i] = colour.a;
            if (colour.a != 255) opaque = false;
        }
        error = Spng().set_plte(c, &plte);
        if (!opaque && !error) {
            // Entries after the last translucent one default to opaque.
            std::uint32_t count = plte.n_entries;
            while (count > 0 && trns.type3_alpha[count - 1] == 255) --count;
            trns.n_type3_entries = count;
            error = Spng().set_trns(c, &trns);
        }
    }
    if (!error)
        error = Spng().encode_image(c, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                    SPNG_ENCODE_FINALIZE);
    if (error)
        throw std::runtime_error(std::string("Cannot encode PNG: ") + Spng().strerror(error));
    std::size_t length = 0;
    void* buffer = Spng().get_png_buffer(c, &length, &error);
    if (!buffer)
        throw std::runtime_error(std::string("Cannot encode PNG: ") + Spng().strerror(error));
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> bytes(begin, begin + length);
    std::free(buffer);
    return bytes;
}

Image Decode(std::span<const std::uint8_t> bytes, const std::string& name) {
    const auto fail = [&](const std::string& reason) -> std::runtime_error {
        return std::runtime_error(name + ": " + reason);
    };
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        throw fail("not a PNG file (it does not start with the PNG signature)");
    const Context ctx = NewContext(0);
    spng_ctx* c = ctx.get();
    int error = Spng().set_image_limits(c, MaxSide, MaxSide);
    if (!error) error = Spng().set_chunk_limits(c, MaxChunkBytes, MaxChunkBytes);
    if (!error) error = Spng().set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (!error) error = Spng().set_png_buffer(c, bytes.data(), bytes.size());
    if (error) throw fail(Spng().strerror(error));

    spng_ihdr ihdr{};
    error = Spng().get_ihdr(c, &ihdr);
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
        // The header's sizes were read, so they are at hand for the message.
        if (bytes.size() >= 24) {
            const auto be32 = [&](std::size_t at) {
                return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                       std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
            };
            throw fail("the picture is " + Size(be32(16), be32(20)) + " pixels, larger than " +
                       Size(MaxSide, MaxSide));
        }
    }
    if (error) throw fail(Spng().strerror(error));
    std::size_t length = 0;
    error = Spng().decoded_image_size(c, SPNG_FMT_RGBA8, &length);
    if (error) throw fail(Spng().strerror(error));
    if (length > MaxDecodedBytes)
        throw fail("the picture is " + Size(ihdr.width, ihdr.height) + " pixels; decoded it " +
                   "would take " + std::to_string(length) + " bytes, more than the " +
                   std::to_string(MaxDecodedBytes) + " allowed");

    Image image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    image.pixels.resize(length);
    error = Spng().decode_image(c, image.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    // The image can be complete before the last IDAT's CRC is read: read on to IEND.
    if (!error) error = Spng().decode_chunks(c);
    if (error) throw fail(Spng().strerror(error));
    return image;
}

Image ReadFile(const std::string& path) { return Decode(Slurp(path), path); }

Image ToRgba(const Image& image) {
    if (!image.Indexed()) return image;
    Image rgba = MakeRgba(image.width, image.height);
    std::uint8_t* out = rgba.pixels.data();
    for (const std::uint8_t index : image.pixels) {
        const Rgba& colour = image.palette.at(index);
        *out++ = colour.r;
        *out++ = colour.g;
        *out++ = colour.b;
        *out++ = colour.a;
    }
    return rgba;
}

std::optional<Image> ToIndexed(const Image& image) {
    if (image.Indexed()) return image;
    Image indexed;
    indexed.width = image.width;
    indexed.height = image.height;
    indexed.pixels.reserve(image.pixels.size() / 4);
    std::unordered_map<std::uint32_t, std::uint8_t> slots;
    std::optional<std::uint32_t> lastKey; // runs of one colour skip the lookup
    std::uint8_t last = 0;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint8_t* p = &image.pixels[i];
        const std::uint32_t key = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                  std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
        if (key != lastKey) {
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
