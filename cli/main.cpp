// korvane-convert: turns colour-coded BMP and PNG pictures into map files, headless.
#include "convert.hpp"
#include "escape.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "process.hpp"
#include "save_signals.hpp"
#include "standard_streams.hpp"
#include "watch.hpp"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Started alone on a console of its own, which closes with it: what it said is read first.
bool alone = false;

int Finish(int status) {
    if (alone) korvane::WaitForKeyOnConsole();
    return status;
}

int Usage(const std::string& message) {
    std::cerr << "korvane-convert: " << korvane::EscapeText(message)
              << "\nTry 'korvane-convert --help'.\n";
    return Finish(2);
}

} // namespace

int main(int argc, char** argv) {
    alone = korvane::AloneOnConsole();
    korvane::HoldStandardDescriptors();
    korvane::InstallSaveSignalHandlers();
    const korvane::CommandLine line = korvane::ParseCommandLine(argc, argv);
    if (line.help) {
        std::cout << korvane::UsageText();
        return Finish(korvane::FinishStandardOutput(0));
    }
    if (line.version) {
        std::cout << "korvane-convert " KORVANE_VERSION "\n";
        return Finish(korvane::FinishStandardOutput(0));
    }
    if (line.usageError) return Usage(*line.usageError);
    const korvane::ConvertRequest& request = line.request;
    // Said once, before the first conversion, and not again in each pass of a watch.
    if (const auto renamed = korvane::OutputExtensionWarning(request))
        std::cerr << "korvane-convert: warning: " << korvane::EscapeText(*renamed) << '\n';
    if (line.watch) {
        std::vector<std::string> extra;
        if (request.tileset.file) extra.push_back(*request.tileset.file);
        return Finish(
            korvane::FinishStandardOutput(korvane::Watch(request, extra, std::cout, std::cerr)));
    }
    return Finish(korvane::FinishStandardOutput(korvane::Convert(request, std::cout, std::cerr)));
}
