// Any bytes through the readers (BMP or PNG, chosen by the first bytes as the open
// does), and whatever they accept through the findings and the whole conversion.
#include "bitmap.hpp"
#include "colour_report.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "map_state.hpp"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane;
    Bitmap bmp;
    try {
        bmp.LoadFromMemory({data, size}, "fuzz");
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (bmp.Width() > MaxPictureSide || bmp.Height() > MaxPictureSide) std::abort();
    if (bmp.NotOpaquePixels() < 0 || bmp.NotOpaquePixels() > bmp.Width() * bmp.Height())
        std::abort();
    for (const std::string& finding : PictureFindings(bmp.View(), bmp.NotOpaquePixels()))
        if (finding.empty()) std::abort();
    ResetMapState();
    MapWidth = static_cast<std::uint8_t>(bmp.Width());
    MapHeight = static_cast<std::uint8_t>(bmp.Height());
    Step1Execute(bmp.View());
    Step2Execute(1u);
    if (MapBytes().size() != 2u + std::size_t{MapWidth} * MapHeight) std::abort();
    return 0;
}
