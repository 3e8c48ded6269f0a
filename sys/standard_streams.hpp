#pragma once

#include <cstddef>

namespace korvane {

// The system's side of HoldStandardDescriptors: POSIX opens /dev/null on a missing
// descriptor 0, 1 or 2 and ignores SIGPIPE (a reader that goes away is a failed write);
// Windows puts standard input and output in binary mode, so bytes pass unchanged.
void PrepareStandardStreams();

// Whether the program is the only process on its console, with standard input and
// output that console: on Windows, a console of its own that closes with it (a
// double-click, a picture dropped onto it in Explorer); never from a Command Prompt, a
// script or an IDE, nor under wine (its console is the Unix terminal, which stays) or
// on POSIX.
bool AloneOnConsole();
// Says so and waits for a key on that console, so that what the program said can be read
// before its console closes.
void WaitForKeyOnConsole();

// Writes up to n bytes to standard output (descriptor 1), unbuffered: the number written,
// or -1 with errno saying why. An interrupted write is tried again.
std::ptrdiff_t WriteToStandardOutput(const void* data, std::size_t n);

// Reads up to n bytes of standard input (descriptor 0): the number read, 0 at its end, or
// -1 with errno saying why. An interrupted read is tried again.
std::ptrdiff_t ReadFromStandardInput(void* out, std::size_t n);

} // namespace korvane
