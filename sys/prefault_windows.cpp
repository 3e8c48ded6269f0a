#include "prefault.hpp"

namespace korvane {

// Windows has no call that maps a range in for writing ahead of the first touch.
void PrefaultForWrite(void*, std::size_t) {}

} // namespace korvane
