// korvane-convert: turns colour-coded BMP and PNG pictures into map files, headless.
#include "convert.hpp"
#include "process.hpp"
#include "save_signals.hpp"

#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: korvane-convert [--seed N] [-o OUTPUT] [-q] [--strict] INPUT...\n"
    "Convert each BMP or PNG picture INPUT into a map file. The map is saved next\n"
    "to INPUT, its extension replaced by .bin (or .bin appended), or to OUTPUT.bin\n"
    "likewise.\n"
    "\n"
    "  --seed N    seed the random choices with N (0 to 4294967295) instead of the\n"
    "              time, so a picture and a seed always give the same file\n"
    "  -o OUTPUT   the path to save to; with one INPUT only\n"
    "  -q          print no log lines (warnings and errors still show)\n"
    "  --strict    fail an INPUT, writing nothing, when it has a colour outside the\n"
    "              table or pixels that are not fully opaque (warnings otherwise)\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 if every INPUT converted, 1 if any failed, 2 for a usage error.\n";

int UsageError(const std::string& message) {
    std::cerr << "korvane-convert: " << message << "\nTry 'korvane-convert --help'.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    korvane::HoldStandardDescriptors();
    korvane::InstallSaveSignalHandlers();
    korvane::ConvertRequest request;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            request.inputs.emplace_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "korvane-convert " KORVANE_VERSION "\n";
            return 0;
        } else if (arg == "-q") {
            request.quiet = true;
        } else if (arg == "--strict") {
            request.strict = true;
        } else if (arg == "-o" || arg == "--seed") {
            if (i + 1 >= argc) return UsageError("option '" + std::string(arg) + "' needs a value");
            const std::string_view value = argv[++i];
            if (arg == "-o") {
                if (value.empty()) return UsageError("option '-o' needs a path");
                request.output = std::string(value);
                continue;
            }
            std::uint32_t seed = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || error != std::errc() || end != value.data() + value.size())
                return UsageError("bad seed '" + std::string(value) +
                                  "': give a whole number from 0 to 4294967295");
            request.seed = seed;
        } else {
            return UsageError("unknown option '" + std::string(arg) + "'");
        }
    }
    if (request.inputs.empty()) return UsageError("no INPUT given");
    if (request.output && request.inputs.size() > 1)
        return UsageError("-o takes one INPUT only, not " + std::to_string(request.inputs.size()));
    return korvane::FinishStandardOutput(korvane::Convert(request, std::cout, std::cerr));
}
