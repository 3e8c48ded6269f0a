#include "escape.hpp"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(EscapeText, ControlsDelAndBadUtf8BecomeHexAndTheRestStays) {
    const std::pair<std::string, std::string> cases[] = {
        {"maps/town.bin", "maps/town.bin"},
        {"", ""},
        {"a\\b.bin", "a\\b.bin"},                                          // backslash kept
        {"evil\nFile saved : evil.bin", "evil\\x0AFile saved : evil.bin"}, // no fake line
        {"\x1b[31mred\t\r", "\\x1B[31mred\\x09\\x0D"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba"},
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},         // C1 control (CSI) as UTF-8
        {"\xc2\xa0", "\xc2\xa0"}, // U+00A0 is no control
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},                            // cut short at the end
        {"\xc3(", "\\xC3("},                          // bad continuation
        {"\xc0\xaf", "\\xC0\\xAF"},                   // overlong '/'
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},          // overlong, three bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},     // U+10FFFF
        {"\xe2\x82", "\\xE2\\x82"},
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(EscapeText(raw), escaped) << escaped;
}

TEST(EscapeText, BidirectionalControlsBecomeTheirCodePoints) {
    const std::pair<std::string, std::string> cases[] = {
        {"evil\xe2\x80\xaegnp.bmp", "evil\\u202Egnp.bmp"}, // would show as evilpmb.png
        {"\xe2\x80\x8e\xe2\x80\x8f", "\\u200E\\u200F"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        // Neighbours stay: U+200D, U+2010, U+2029, U+202F, U+2065 (unassigned), U+206A.
        {"\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(EscapeText(raw), escaped) << escaped;
}

} // namespace
} // namespace korvane::test
