/*
 * Reports the colours of a picture that match no class and the count of pixels that are not fully
 * opaque, as findings with their counts and a message line each. UnmatchedColours does the scan:
 * TableColourRun skips each run of table colours, and every pixel left over is tallied under its
 * packed colour. The tally is sorted by frequency, and up to five colours are written out with
 * their nearest class by name. PictureFindingsOf and PictureFindings add the alpha line after it,
 * and UnmatchedColoursFinding returns the colour message alone.
 */
#include "colour_report.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace korvane {

namespace {

constexpr const std::array<TableColour, 11>& kTable = ClassColours;

// Colours named one by one in the message; any beyond these only add to the closing "and M more
// colours".
constexpr std::size_t kListed = 5;

// Uses the singular only for exactly 1: Count(1, "pixel", "pixels") gives "1 pixel", and Count(0,
// ...) gives "0 pixels".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A distinct colour outside the table, packed as 0xRRGGBB, with its pixel count and the first cell
// where the scan met it.
struct Stray {
    std::uint32_t rgb;
    int count;
    int firstX, firstY;
};

} // namespace

const char* ClassName(std::uint8_t code) { return code < kTable.size() ? kTable[code].name : ""; }

// Example: for 200,200,200, silver scores 3 × 8² = 192 and white scores 3 × 55² = 9075, so class 2
// wins.
std::uint8_t NearestClass(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::size_t best = 0;
    int bestDistance = 0;
    for (std::size_t code = 0; code < kTable.size(); ++code) {
        const TableColour& c = kTable[code];
        const int dr = red - c.red, dg = green - c.green, db = blue - c.blue;
        const int d = dr * dr + dg * dg + db * db;
        // Strictly less: the lower class code wins a tie.
        if (code == 0 || d < bestDistance) best = code, bestDistance = d;
    }
    return static_cast<std::uint8_t>(best);
}

namespace {

// Returns nothing when every pixel of the picture has a table colour.
std::optional<PictureFinding> UnmatchedColours(const PictureView& picture) {
    std::vector<Stray> strays;
    // Maps a packed colour to its slot in strays. try_emplace offers strays.size(), so only a new
    // colour takes the next slot and a repeated colour finds its own.
    std::unordered_map<std::uint32_t, std::size_t> index;
    int total = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        // From one colour outside the table to the next, over the runs of table colours.
        for (int x = TableColourRun(row, picture.width); x < picture.width;
             x += 1 + TableColourRun(row + 3 * (x + 1), picture.width - x - 1)) {
            // x is always a pixel outside the table, and the next one is x + 1 plus the run after
            // it. Example: in a row of width 10 with strays at 2 and 5, the first run gives x = 2,
            // the run from 3 gives 2 so x = 5, and the run from 6 covers the last 4 so x = 10 ends
            // the row.
            const std::uint8_t* px = row + 3 * x;
            const std::uint8_t b = px[0], g = px[1], r = px[2];
            ++total;
            const std::uint32_t rgb = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
            const auto [it, fresh] = index.try_emplace(rgb, strays.size());
            if (fresh) strays.push_back({rgb, 0, x, y});
            ++strays[it->second].count;
        }
    }
    if (strays.empty()) return std::nullopt;
    // Seen in scan order, the first stray is the first pixel outside the table.
    const std::pair<int, int> first{strays.front().firstX, strays.front().firstY};
    // Stable: among equals, the order of first sight stays.
    std::stable_sort(strays.begin(), strays.end(),
                     [](const Stray& a, const Stray& b) { return a.count > b.count; });
    // The verb follows the pixel total, not the number of colours.
    std::string out = Count(static_cast<std::size_t>(total), "pixel", "pixels") + " in " +
                      Count(strays.size(), "colour", "colours") +
                      (total == 1 ? " matches no class and counts as white: "
                                  : " match no class and count as white: ");
    const std::size_t listed = std::min(strays.size(), kListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const Stray& s = strays[i];
        const auto r = static_cast<std::uint8_t>(s.rgb >> 16);
        const auto g = static_cast<std::uint8_t>(s.rgb >> 8);
        const auto b = static_cast<std::uint8_t>(s.rgb);
        if (i > 0) out += "; ";
        out += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " (" +
               Count(static_cast<std::size_t>(s.count), "pixel", "pixels") + ", first at (" +
               std::to_string(s.firstX) + ", " + std::to_string(s.firstY) + "), nearest " +
               ClassName(NearestClass(r, g, b)) + ")";
    }
    if (strays.size() > listed)
        out += "; and " + Count(strays.size() - listed, "more colour", "more colours");
    return PictureFinding{PictureFinding::Kind::UnknownColours, total, first, std::move(out)};
}

} // namespace

std::string UnmatchedColoursFinding(const PictureView& picture) {
    std::optional<PictureFinding> finding = UnmatchedColours(picture);
    return finding ? std::move(finding->message) : std::string();
}

// With anyUnmatched false the rows are not scanned at all; when both findings occur, the colour
// finding comes before the alpha finding.
std::vector<PictureFinding> PictureFindingsOf(const PictureView& picture, int notOpaque,
                                              bool anyUnmatched) {
    std::vector<PictureFinding> findings;
    if (anyUnmatched)
        if (std::optional<PictureFinding> colours = UnmatchedColours(picture))
            findings.push_back(std::move(*colours));
    if (notOpaque > 0)
        findings.push_back(
            {PictureFinding::Kind::NotOpaque, notOpaque, std::nullopt,
             notOpaque == 1 ? "1 pixel is not fully opaque; its stored colour was used"
                            : std::to_string(notOpaque) +
                                  " pixels are not fully opaque; their stored colours were used"});
    return findings;
}

// Keeps only each finding's message and drops its count and first cell.
std::vector<std::string> PictureFindings(const PictureView& picture, int notOpaque,
                                         bool anyUnmatched) {
    std::vector<std::string> lines;
    for (PictureFinding& finding : PictureFindingsOf(picture, notOpaque, anyUnmatched))
        lines.push_back(std::move(finding.message));
    return lines;
}

} // namespace korvane
