/*
 * Loads libspng and zlib at run time and fills a table of their function pointers, which the PNG
 * code reaches through Spng(). Load opens both libraries first, then looks up each entry by its
 * exported name. A failure to open either library or to find any name becomes one
 * std::runtime_error with a common prefix. The table is built on the first call to Spng() and then
 * kept.
 */
#include "spng_library.hpp"

#include "shared_library.hpp"

#include <stdexcept>
#include <string>

namespace korvane {

namespace {

// Every loading failure gets this prefix, so it reads as a failure of PNG support and not of some
// unnamed library.
[[noreturn]] void Fail(const std::exception& e) {
    throw std::runtime_error(std::string("Cannot read or write PNG pictures: ") + e.what());
}

void* Open(const char* name) {
    try {
        return OpenSharedLibrary(name);
    } catch (const std::runtime_error& e) {
        Fail(e);
    }
}

// The cast takes the field's own type, declared from the library headers, so each symbol is called
// with the signature those headers give it.
template <typename Function> void Find(void* library, const char* name, Function& function) {
    try {
        function = reinterpret_cast<Function>(SharedLibrarySymbol(library, name));
    } catch (const std::runtime_error& e) {
        Fail(e);
    }
}

SpngLibrary Load() {
    // Neither handle is closed anywhere here, so the pointers taken from them stay usable for the
    // rest of the process.
    void* spng = Open("libspng.so.0");
    void* zlib = Open("libz.so.1");
    SpngLibrary l{};
    Find(spng, "spng_ctx_free", l.ctx_free);
    Find(spng, "spng_ctx_new", l.ctx_new);
    Find(spng, "spng_decode_chunks", l.decode_chunks);
    Find(spng, "spng_decode_image", l.decode_image);
    Find(spng, "spng_decoded_image_size", l.decoded_image_size);
    Find(spng, "spng_encode_image", l.encode_image);
    Find(spng, "spng_encode_row", l.encode_row);
    Find(spng, "spng_get_ihdr", l.get_ihdr);
    Find(spng, "spng_get_plte", l.get_plte);
    Find(spng, "spng_get_png_buffer", l.get_png_buffer);
    Find(spng, "spng_get_trns", l.get_trns);
    Find(spng, "spng_set_chunk_limits", l.set_chunk_limits);
    Find(spng, "spng_set_crc_action", l.set_crc_action);
    Find(spng, "spng_set_ihdr", l.set_ihdr);
    Find(spng, "spng_set_image_limits", l.set_image_limits);
    Find(spng, "spng_set_option", l.set_option);
    Find(spng, "spng_set_plte", l.set_plte);
    Find(spng, "spng_set_png_buffer", l.set_png_buffer);
    Find(spng, "spng_set_png_stream", l.set_png_stream);
    Find(spng, "spng_set_text", l.set_text);
    Find(spng, "spng_set_trns", l.set_trns);
    Find(spng, "spng_strerror", l.strerror);
    // The last four names are looked up in zlib's handle, not libspng's.
    Find(zlib, "crc32", l.crc32);
    Find(zlib, "inflateInit_", l.inflate_init);
    Find(zlib, "inflate", l.inflate);
    Find(zlib, "inflateEnd", l.inflate_end);
    return l;
}

} // namespace

const SpngLibrary& Spng() {
    // A function-local static is built once, and concurrent first calls wait for it. If Load
    // throws, nothing is stored and the next call tries again.
    static const SpngLibrary library = Load();
    return library;
}

} // namespace korvane
