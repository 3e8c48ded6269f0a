// korvane's own command line: --help and --version are answered without a display, and
// "--" makes the next argument a picture whatever its name.
#include "command_line.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvane::app::CommandLine;
using korvane::app::ProgramArguments;
using korvane::app::ReadCommandLine;
using korvane::test::RunProgram;
using korvane::test::TempDir;

// One row of the table: the argv to read, the action expected, how many leading arguments Qt
// should still be given, and the arguments found after the first "--".
struct LineCase {
    std::vector<const char*> argv;
    CommandLine::Action action;
    int qtArgc;
    std::vector<std::string> afterDashes;
};

TEST(WindowCommandLine, ReadsItsOwnArgumentsBeforeQt) {
    using A = CommandLine::Action;
    // Traced: {"korvane", "--", "--help"} keeps only "korvane" for Qt (qtArgc 1) and sets "--help"
    // aside, so no help is asked for. With -platform offscreen, qtArgc is 3, so Qt still sees its
    // own option and value, and a second "--" is kept as a picture name. The Help and Version rows
    // keep every argument in the count, and "./--help" counts as a picture because only the exact
    // spelling is the option.
    const LineCase cases[] = {
        {{"korvane"}, A::Run, 1, {}},
        {{"korvane", "town.bmp"}, A::Run, 2, {}},
        {{"korvane", "--help"}, A::Help, 2, {}},
        {{"korvane", "--version"}, A::Version, 2, {}},
        {{"korvane", "town.bmp", "--help"}, A::Help, 3, {}},
        {{"korvane", "--version", "--help"}, A::Help, 3, {}},
        {{"korvane", "--", "--help"}, A::Run, 1, {"--help"}},
        {{"korvane", "-platform", "offscreen", "--", "--version", "--"},
         A::Run,
         3,
         {"--version", "--"}},
        {{"korvane", "./--help"}, A::Run, 2, {}},
    };
    for (const LineCase& c : cases) {
        const CommandLine line = ReadCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        std::string shown;
        // Joins the argv so that a failing row names its own input.
        for (const char* a : c.argv) shown += std::string(a) + " ";
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.toolkitArgc, c.qtArgc) << shown;
        EXPECT_EQ(line.afterDashes, c.afterDashes) << shown;
    }
}

// Names after "--" with bytes above 0x7F must come back byte for byte, whether or not they form
// UTF-8.
TEST(WindowCommandLine, PicturesAfterTheDashesKeepTheirBytes) {
    const char* argv[] = {"korvane", "-platform", "offscreen", "--", "-bad\xFFname.bmp"};
    const CommandLine line = ReadCommandLine(5, argv);
    // As Qt leaves argv once it has taken -platform offscreen out.
    const char* left[] = {"korvane"};
    // ProgramArguments joins the argc and argv that Qt left with the names kept after the dashes,
    // giving the program name followed by the picture.
    EXPECT_EQ(ProgramArguments(line, 1, left),
              (std::vector<std::string>{"korvane", "-bad\xFFname.bmp"}));
    const char* plain[] = {"korvane", "caf\xC3\xA9.bmp"};
    EXPECT_EQ(ProgramArguments(ReadCommandLine(2, plain), 2, plain),
              (std::vector<std::string>{"korvane", "caf\xC3\xA9.bmp"}));
}

// --live, --seed and --variants each take the next argument as their value, even one spelt like an
// option.
TEST(WindowCommandLine, LiveAndItsSeedAreTakenOutBeforeThePicture) {
    const char* argv[] = {"korvane", "--live", "--seed", "--help", "town.bmp"};
    const CommandLine line = ReadCommandLine(5, argv);
    EXPECT_TRUE(line.live);
    EXPECT_TRUE(line.seedGiven);
    EXPECT_EQ(line.seed, "--help"); // a value, not the option
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    // Given the full argv, ProgramArguments still drops the options it took and their values,
    // leaving only the picture.
    EXPECT_EQ(ProgramArguments(line, 5, argv), (std::vector<std::string>{"korvane", "town.bmp"}));

    const char* local[] = {"korvane", "--live", "--variants", "local", "town.bmp"};
    const CommandLine variants = ReadCommandLine(5, local);
    EXPECT_TRUE(variants.live);
    EXPECT_TRUE(variants.variantsGiven);
    EXPECT_EQ(variants.variants, "local");
    EXPECT_FALSE(variants.seedGiven);
    EXPECT_EQ(ProgramArguments(variants, 5, local),
              (std::vector<std::string>{"korvane", "town.bmp"}));

    // After "--", even "--live" is a picture and does not turn live mode on.
    const char* dashes[] = {"korvane", "--", "--live"};
    const CommandLine picture = ReadCommandLine(3, dashes);
    EXPECT_FALSE(picture.live);
    EXPECT_EQ(ProgramArguments(picture, 1, dashes),
              (std::vector<std::string>{"korvane", "--live"}));
}

// No display at all: were a QApplication made, Qt would abort for want of one.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};

// Runs the built window program with the display variables emptied; the exact version line on
// standard output and an empty standard error show the answer came before any toolkit start.
TEST(WindowCommandLine, VersionNeedsNoDisplay) {
    TempDir dir;
    const auto r = RunProgram(dir, {KORVANE_WINDOW, "--version"}, kNoDisplay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "korvane " KORVANE_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST(WindowCommandLine, HelpNeedsNoDisplay) {
    TempDir dir;
    // The picture before --help does not stop help from being answered.
    const auto r = RunProgram(dir, {KORVANE_WINDOW, "picture.bmp", "--help"}, kNoDisplay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, korvane::app::kWindowHelp);
    // rfind with start 0 finds the usage line only at the very start of the output, so this checks
    // a prefix.
    EXPECT_EQ(r.out.rfind(
                  "Usage: korvane [--live [--seed N] [--variants scan|local]] [--] [PICTURE]\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("  --variants scan|local\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(WindowCommandLine, WithoutADisplayTheWindowFails) {
    // The check above means something only if Qt does fail here.
    TempDir dir;
    // "--" makes "--help" a picture, so the window path is taken; it must fail and print nothing.
    const auto r = RunProgram(dir, {KORVANE_WINDOW, "--", "--help"}, kNoDisplay);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(WindowCommandLine, HelpThatCannotBeWrittenFails) {
    TempDir dir;
    // The shell does the redirection; writes to /dev/full fail, so the help cannot be written.
    const auto r = RunProgram(
        dir, {"/bin/sh", "-c", std::string(KORVANE_WINDOW) + " --help >/dev/full"}, kNoDisplay);
    // Exit status 1 and the message show that the failed write is noticed, not ignored.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvane: cannot write to standard output"), std::string::npos) << r.err;
}

} // namespace
