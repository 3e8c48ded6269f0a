#include "spng_library.hpp"

#include <stdexcept>

namespace korvane {

// libspng has no Windows build here yet: every PNG is refused with the reason.
const SpngLibrary& Spng() {
    throw std::runtime_error(
        "Cannot read or write PNG pictures: this Windows build has no PNG codec yet");
}

} // namespace korvane
