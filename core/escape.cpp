#include "escape.hpp"

namespace korvane {

namespace {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

void AppendHex(std::string& out, unsigned char byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// The bidirectional controls (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
// can reorder what a terminal shows; sequence is a valid three-byte one.
bool Bidirectional(std::string_view sequence) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
    if (byte(0) != 0xE2) return false;
    if (byte(1) == 0x80)
        return byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE);
    return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
}

void AppendCodePoint(std::string& out, std::string_view sequence) {
    constexpr char digits[] = "0123456789ABCDEF";
    const unsigned value = (static_cast<unsigned char>(sequence[0]) & 0x0Fu) << 12 |
                           (static_cast<unsigned char>(sequence[1]) & 0x3Fu) << 6 |
                           (static_cast<unsigned char>(sequence[2]) & 0x3Fu);
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[value >> shift & 0xF];
}

} // namespace

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) AppendHex(out, lead);
            else out += text[i];
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(text, i);
        // C1 controls: U+0080 to U+009F, encoded as C2 80 to C2 9F.
        const bool control =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0) {
            AppendHex(out, lead);
            ++i;
        } else if (control) {
            AppendHex(out, lead);
            AppendHex(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (length == 3 && Bidirectional(text.substr(i, 3))) {
            AppendCodePoint(out, text.substr(i, 3));
            i += 3;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace korvane
