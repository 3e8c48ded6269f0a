#pragma once

// Shared libraries loaded while the program runs, not at its start (POSIX only: the
// Windows program links what it needs).

namespace korvane {

// The shared library name, loaded once and kept for the rest of the run. Throws
// std::runtime_error with the loader's reason, or name where it gives none.
void* OpenSharedLibrary(const char* name);

// The address of the symbol name in library. Throws std::runtime_error with the loader's
// reason, or name where it gives none.
void* SharedLibrarySymbol(void* library, const char* name);

} // namespace korvane
