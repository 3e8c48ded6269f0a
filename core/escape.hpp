#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Text as it may reach a terminal, a log box or a script reading either: control
// characters (below 0x20, DEL and U+0080 to U+009F) and bytes that are not part of
// valid UTF-8 become \xHH, two upper-case hex digits per byte; the bidirectional
// controls (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) become \uHHHH, four
// upper-case hex digits of the code point; everything else,
// the backslash included, stays as it is. Log sinks and error lines pass every line
// through this once, so producers put file names into their lines raw.
std::string EscapeText(std::string_view text);

} // namespace korvane
