/*
 * Answers help and version requests without creating a QApplication. Otherwise it builds the
 * application, starts the windows and runs the event loop under the error guard, then deletes both
 * top-level windows.
 */
#include "aboutdlg.hpp"
#include "application.hpp"
#include "command_line.hpp"
#include "maindlg.hpp"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Returns the exit status: 1 when stdout cannot be written or flushed, with the reason on stderr.
int Print(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "korvane: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using korvane::app::CommandLine;
    const CommandLine line = korvane::app::ReadCommandLine(argc, argv);
    if (line.action == CommandLine::Action::Help) return Print(korvane::app::kWindowHelp);
    if (line.action == CommandLine::Action::Version) return Print("korvane " KORVANE_VERSION "\n");

    // A mutable copy, since QApplication takes argc by reference, strips its own options from it
    // and needs it to stay valid for the application's lifetime.
    int qtArgc = line.toolkitArgc;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName("Korvane");
    // argv as bytes: QApplication::arguments() loses names that are not UTF-8.
    const std::vector<std::string> arguments = korvane::app::ProgramArguments(line, qtArgc, argv);
    korvane::ui::Guarded([&arguments, &line] {
        korvane::ui::StartUp(arguments, line.live,
                             line.seedGiven ? std::optional<std::string>(line.seed) : std::nullopt,
                             line.variantsGiven ? std::optional<std::string>(line.variants)
                                                : std::nullopt);
        QApplication::exec();
    });
    // Reached even when an error escaped the loop and the guard showed it, so the exit status is 0
    // either way.
    delete AboutBox;
    delete MainWnd;
    return 0;
}
