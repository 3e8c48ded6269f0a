// A program that only starts as korvane-convert does: the C++ runtime linked the same
// way and CLI11 parsing a command line of the same thirteen options and inputs, then
// nothing. Against the floor it shows what the start costs before any picture is read.
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App app("", "korvane-convert");
    app.set_help_flag();
    bool flags[8] = {};
    std::string values[5];
    std::vector<std::string> inputs;
    const char* flagNames[] = {"--help",    "--version", "-q",    "--strict",
                               "--preview", "--watch",   "--tmx", "--tmj"};
    for (int i = 0; i < 8; ++i) app.add_flag(flagNames[i], flags[i])->disable_flag_override();
    const char* valueNames[] = {"-o", "--seed", "--tileset", "--tile-size", "--scale"};
    for (int i = 0; i < 5; ++i)
        app.add_option(valueNames[i], values[i])
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("INPUT", inputs);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
        return 2;
    }
    return inputs.empty() ? 2 : 0;
}
