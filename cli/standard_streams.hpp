#pragma once

namespace korvane {

// The system's side of HoldStandardDescriptors: POSIX opens /dev/null on a missing
// descriptor 0, 1 or 2 and ignores SIGPIPE (a reader that goes away is a failed write);
// Windows puts standard input and output in binary mode, so bytes pass unchanged.
void PrepareStandardStreams();

} // namespace korvane
