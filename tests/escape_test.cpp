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

} // namespace
} // namespace korvane::test
