#pragma once

#include <spng.h>
#include <zlib.h>

namespace korvane {

// libspng (and zlib's crc32 and inflate), loaded on the first PNG rather than at every start: a
// conversion of BMP pictures never maps them, which spares each such run their start-up.
struct SpngLibrary {
    decltype(&spng_ctx_free) ctx_free;
    decltype(&spng_ctx_new) ctx_new;
    decltype(&spng_decode_chunks) decode_chunks;
    decltype(&spng_decode_image) decode_image;
    decltype(&spng_decoded_image_size) decoded_image_size;
    decltype(&spng_encode_image) encode_image;
    decltype(&spng_encode_row) encode_row;
    decltype(&spng_get_ihdr) get_ihdr;
    decltype(&spng_get_plte) get_plte;
    decltype(&spng_get_png_buffer) get_png_buffer;
    decltype(&spng_get_trns) get_trns;
    decltype(&spng_set_chunk_limits) set_chunk_limits;
    decltype(&spng_set_crc_action) set_crc_action;
    decltype(&spng_set_ihdr) set_ihdr;
    decltype(&spng_set_image_limits) set_image_limits;
    decltype(&spng_set_option) set_option;
    decltype(&spng_set_plte) set_plte;
    decltype(&spng_set_png_buffer) set_png_buffer;
    decltype(&spng_set_png_stream) set_png_stream;
    decltype(&spng_set_text) set_text;
    decltype(&spng_set_trns) set_trns;
    decltype(&spng_strerror) strerror;
    decltype(&::crc32) crc32;
    decltype(&::inflateInit_) inflate_init;
    decltype(&::inflate) inflate;
    decltype(&::inflateEnd) inflate_end;
};

// The library, loaded once. Throws std::runtime_error naming it when it cannot be loaded.
const SpngLibrary& Spng();

} // namespace korvane
