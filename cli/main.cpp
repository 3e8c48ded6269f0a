// korvane-convert: turns colour-coded BMP and PNG pictures into map files, headless.
#include "convert.hpp"
#include "escape.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "process.hpp"
#include "save_signals.hpp"
#include "watch.hpp"

#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage(const std::string& message) {
    std::cerr << "korvane-convert: " << korvane::EscapeText(message)
              << "\nTry 'korvane-convert --help'.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    korvane::HoldStandardDescriptors();
    korvane::InstallSaveSignalHandlers();
    const korvane::CommandLine line = korvane::ParseCommandLine(argc, argv);
    if (line.help) {
        std::cout << korvane::UsageText();
        return korvane::FinishStandardOutput(0);
    }
    if (line.version) {
        std::cout << "korvane-convert " KORVANE_VERSION "\n";
        return korvane::FinishStandardOutput(0);
    }
    if (line.usageError) return Usage(*line.usageError);
    const korvane::ConvertRequest& request = line.request;
    // Said once, before the first conversion, and not again in each pass of a watch.
    if (const auto renamed = korvane::OutputExtensionWarning(request))
        std::cerr << "korvane-convert: warning: " << korvane::EscapeText(*renamed) << '\n';
    if (line.watch) {
        std::vector<std::string> extra;
        if (request.tileset.file) extra.push_back(*request.tileset.file);
        return korvane::FinishStandardOutput(korvane::Watch(request, extra, std::cout, std::cerr));
    }
    return korvane::FinishStandardOutput(korvane::Convert(request, std::cout, std::cerr));
}
