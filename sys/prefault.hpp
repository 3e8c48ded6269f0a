#pragma once

#include <cstddef>

namespace korvane {

// Maps in, in one call, the whole pages of [data, data + size) that are about to be
// written, where the system can (Linux 5.14 and later). Where the first touch of every
// page traps, as in a virtual machine, one call costs far less than a fault per page.
// A hint only: contents never change and a failure is ignored.
void PrefaultForWrite(void* data, std::size_t size);

// The same for memory that stays mapped once written, such as a static array: nothing
// when covered, the size an earlier call with it reached, is not less than size.
inline void PrefaultOnceForWrite(void* data, std::size_t size, std::size_t& covered) {
    if (size <= covered) return;
    PrefaultForWrite(data, size);
    covered = size;
}

} // namespace korvane
