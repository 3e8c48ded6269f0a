#pragma once

namespace korvane {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 the program was started
// without, so no file it opens later takes one of those numbers (log text would land
// in it). They are opened read-only: writing to a closed standard output still fails
// and is reported by FinishStandardOutput. Call first thing in main.
void HoldStandardDescriptors();

// Flushes standard output; when any write to it failed, says so on standard error
// ("korvane-convert: cannot write standard output: <reason>") and returns 1 in place
// of a status of 0. Otherwise returns status. Call as main's return.
int FinishStandardOutput(int status);

} // namespace korvane
