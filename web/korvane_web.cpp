// The page's entry point: korvane-convert's conversion of one picture, run on the module's
// in-memory files. The page writes the picture (and a tileset) into the current folder,
// calls korvane_convert and reads back the files and the lines the call said.
#include "convert.hpp"

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

std::string out, err;

} // namespace

extern "C" {

// As "korvane-convert --seed SEED --preview --tmx --tmj --report REPORT PICTURE", with
// "--tileset TILESET --tile-size WxH" when tileset is not empty, else --numbered-tileset
// when numbered is set. Returns its exit status; what it said is in korvane_out and
// korvane_err.
int korvane_convert(const char* picture, std::uint32_t seed, const char* report,
                    const char* tileset, int tileWidth, int tileHeight, int numbered) {
    // The module's files have no user whose mask to take: the usual one, so that the files
    // written are readable as a native call's are.
    ::umask(022);
    korvane::ConvertRequest request;
    request.inputs = {picture};
    request.seed = seed;
    request.preview = request.tmx = request.tmj = true;
    request.report = report;
    if (*tileset != '\0') {
        request.tileset.file = tileset;
        request.tileset.tileWidth = tileWidth;
        request.tileset.tileHeight = tileHeight;
    } else {
        request.tileset.numbered = numbered != 0;
    }
    std::ostringstream o, e;
    int status = 1;
    try {
        status = korvane::Convert(request, o, e);
    } catch (const std::exception& fault) {
        e << "korvane-convert: " << fault.what() << '\n';
    }
    out = o.str();
    err = e.str();
    return status;
}

const char* korvane_out() { return out.c_str(); }
const char* korvane_err() { return err.c_str(); }

} // extern "C"
