// The page's entry point: korvane-convert's own command line and conversion, run on the
// module's in-memory files; the page writes the picture there, calls korvane_run and
// reads back the files and the lines the call said.
#include "convert.hpp"
#include "options.hpp"

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string out, err;

} // namespace

extern "C" {

// Runs korvane-convert with the arguments, one a line, in the current folder; returns its
// exit status, its standard output and error in korvane_out and korvane_err.
int korvane_run(const char* lines) {
    // The module's files have no user whose mask to take: the usual one, so that the files
    // written are readable as a native call's are.
    ::umask(022);
    std::vector<std::string> args{"korvane-convert"};
    std::istringstream in(lines);
    for (std::string arg; std::getline(in, arg);) args.push_back(arg);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream o, e;
    int status = 2;
    try {
        const korvane::CommandLine line =
            korvane::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        if (line.usageError) {
            e << "korvane-convert: " << *line.usageError << '\n';
        } else {
            status = korvane::Convert(line.request, o, e);
        }
    } catch (const std::exception& fault) {
        e << "korvane-convert: " << fault.what() << '\n';
        status = 1;
    }
    out = o.str();
    err = e.str();
    return status;
}

const char* korvane_out() { return out.c_str(); }
const char* korvane_err() { return err.c_str(); }

} // extern "C"
