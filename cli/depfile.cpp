#include "depfile.hpp"

#include <stdexcept>
#include <string_view>

namespace korvane {
namespace {

std::optional<std::string> MakeRefusal(const std::string& name) {
    // Rule syntax (':', ';', '%' a pattern, '\\' an escape) or separators, whatever is done
    // to them.
    if (name.find_first_of(":;%\\\t\n") != std::string::npos)
        return "its name holds one of ':', ';', '%', '\\', a tab or a newline";
    if (name.ends_with('\r'))
        return "Make reads a carriage return at the end of a line as part of the line's end";
    if (name.find('=') != std::string::npos)
        return "Make reads a line holding '=' as a variable assignment, escaped or not";
    if (name.find('|') != std::string::npos)
        return "Make reads '|' as the start of order-only prerequisites";
    for (const char wildcard : {'*', '?'})
        if (name.find(wildcard) != std::string::npos)
            return std::string("Make expands '") + wildcard + "' as a wildcard";
    if (const std::size_t open = name.find('[');
        open != std::string::npos && name.find(']', open) != std::string::npos)
        return "Make expands '[...]' as a wildcard";
    // With a '(' in it or in a name before it, Make reads it as name(member).
    if (name.ends_with(')')) return "Make reads a name ending in ')' as an archive member";
    if (name.starts_with('~')) return "Make expands a leading '~' to a home folder";
    return std::nullopt;
}

std::optional<std::string> NinjaRefusal(const std::string& name) {
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "Ninja ends a name at a control character";
        if (std::string_view("'\"`*?|&<>^;").find(static_cast<char>(c)) != std::string_view::npos)
            return "Ninja ends a name at '" + std::string(1, static_cast<char>(c)) + "'";
    }
    if (name.ends_with('\\')) return "Ninja reads a '\\' at the end of a name as an escape";
    if (name.ends_with(':')) return "Ninja reads a name ending in ':' as a target";
    if (name.find("\\$") != std::string::npos)
        return "Ninja reads '\\' before '$' as the end of a name";
    return std::nullopt;
}

} // namespace

std::optional<std::string> DepfileRefusal(const std::string& name, DepfileFormat format) {
    return format == DepfileFormat::Make ? MakeRefusal(name) : NinjaRefusal(name);
}

std::string DepfileName(const std::string& name, DepfileFormat format) {
    if (const auto refusal = DepfileRefusal(name, format))
        throw std::runtime_error(name + " cannot go into a depfile: " + *refusal);
    std::string escaped;
    std::size_t backslashes = 0; // just before c; Make's names hold none
    for (const char c : name) {
        if (c == ' ') {
            // Ninja reads 2N+1 backslashes and a space as N backslashes and the space.
            escaped.append(backslashes + 1, '\\');
        } else if (c == '#' || (c == ':' && backslashes > 0)) {
            // and N+1 backslashes before '#' or ':' as N and the character.
            escaped += '\\';
        } else if (c == '$') {
            escaped += '$';
        }
        escaped += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return escaped;
}

} // namespace korvane
