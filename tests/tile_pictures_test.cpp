// The pictures docs/tiles.md shows are what their generator draws today.
#include "run_program.hpp"
#include "temp_dir.hpp"

#include "png.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

TEST(TilePictures, TheReferencesPicturesAreCurrent) {
    const TempDir dir;
    std::filesystem::create_directory(dir.Path("tiles"));
    // The generator writes every picture into the fresh folder, so nothing left from an earlier
    // run can be counted.
    const RunResult r = RunProgram(dir, {KORVANE_MAKE_TILE_PICTURES, dir.Path("tiles")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::filesystem::path committed = KORVANE_SOURCE_DIR "/docs/tiles";
    const std::vector<std::string> names = FileNames(dir.Path("tiles"));
    // Comparing the sorted names first catches pictures added or removed before any pixels are
    // looked at.
    ASSERT_EQ(FileNames(committed), names)
        << "docs/tiles is out of date; run scripts/tile-pictures";
    for (const std::string& name : names) {
        // Both sides are decoded to RGBA, so only size and pixels must match, not the PNG bytes.
        const png::Image made = png::ToRgba(png::ReadFile(dir.Path("tiles/" + name)));
        const png::Image kept = png::ToRgba(png::ReadFile((committed / name).string()));
        EXPECT_TRUE(made.width == kept.width && made.height == kept.height &&
                    made.pixels == kept.pixels)
            << "docs/tiles/" << name << " is out of date; run scripts/tile-pictures";
    }
}

} // namespace
} // namespace korvane::test
