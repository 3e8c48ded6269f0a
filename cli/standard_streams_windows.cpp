#include "standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

namespace korvane {

void PrepareStandardStreams() {
    // Text mode would turn "\n" into "\r\n" in a map written to standard output, and
    // end a picture read from standard input at its first 0x1A byte.
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
}

} // namespace korvane
