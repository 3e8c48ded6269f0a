#pragma once

namespace korvane {

// Call first thing in main. Opens /dev/null on whichever of descriptors 0, 1 and 2
// the program was started without, so no file it opens later takes one of those
// numbers (log text would land in it); read-only, so that writing to a closed
// standard output still fails. Sends std::cout through a buffer that remembers why
// a write to descriptor 1 failed, for FinishStandardOutput.
void HoldStandardDescriptors();

// Call as main's return. Flushes std::cout; when any write to it failed, says so on
// standard error ("korvane-convert: cannot write standard output: <reason>") and
// returns 1 in place of a status of 0. Otherwise returns status.
int FinishStandardOutput(int status);

} // namespace korvane
