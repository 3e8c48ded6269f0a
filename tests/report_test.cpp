/*
 * Checks that ReportText turns converted and failed inputs into one JSON document, by parsing its
 * text and comparing it with a written-out expected document. Each test fills ReportInput values
 * by hand or from BlocksTaken and ShapeFindings on a small ClassMap. The last test checks that
 * names which are not UTF-8 get a hex "-bytes" field beside the shown name.
 */
#include "grid_util.hpp"
#include "report.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

using nlohmann::json;

// Classes:  8 8 0 6 6 6 3 0 / 8 8 0 6 6 6 3 3 / 2 1 0 6 6 6 5 5 / 0 4 0 0 0 0 0 0, with the
// draws 1, 2, 3, 50: lime variant 31, dark grey 28, red frame set 3 (56) and inner 102.
TEST(Report, DocumentOfAHandWorkedPicture) {
    // An 8 × 4 map, row by row, as the comment above lists it.
    const ClassMap map{8, 4, {8, 8, 0, 6, 6, 6, 3, 0, 8, 8, 0, 6, 6, 6, 3, 3,
                              2, 1, 0, 6, 6, 6, 5, 5, 0, 4, 0, 0, 0, 0, 0, 0}};
    ScriptedDraws draws{1, 2, 3, 50};
    // The fields go picture, converted, error, width, height, seed, outputs, findings, blocks,
    // variants; findings starts empty and is filled below in the order the expected document lists
    // them.
    ReportInput town{"maps/town.bmp",         true,          {}, 8, 4, 7, {"maps/town.bin"}, {},
                     BlocksTaken(map, draws), Variants::Scan};
    town.findings.push_back({ReportFinding::Kind::NotOpaque, 2, std::nullopt,
                             "2 pixels are not fully opaque; their stored colours were used"});
    // The map's one shape finding is the class-3 cell at (7, 1), the last of row 1 (8 8 0 6 6 6 3
    // 3), which the report gives as "no-tile" with "first": [7, 1].
    for (const ShapeFinding& f : ShapeFindings(map)) town.findings.push_back(ReportFindingOf(f));
    // A failed input has only its name, a false flag and its error; the expected document shows no
    // size, seed or variants for it, and empty outputs, findings and blocks.
    const ReportInput missing{
        "gone.bmp", false, "Cannot open gone.bmp: No such file or directory", {}, {}, {}, {}, {},
        {},         {}};

    const std::string text = ReportText({town, missing});
    EXPECT_EQ(text.back(), '\n');
    // Comparing parsed values makes key order and spacing irrelevant here; the exact layout is
    // pinned by the empty-list check in the next test.
    EXPECT_EQ(json::parse(text), json::parse(R"({
      "version": 1,
      "inputs": [
        {
          "picture": "maps/town.bmp", "status": "converted",
          "width": 8, "height": 4, "seed": 7, "variants": "scan", "outputs": ["maps/town.bin"],
          "findings": [
            {"kind": "not-opaque", "count": 2,
             "message": "2 pixels are not fully opaque; their stored colours were used"},
            {"kind": "no-tile", "count": 1, "first": [7, 1],
             "message": "1 cell gets no tile from the rules and keeps the tile it held; the first is at (7, 1), class 3"}
          ],
          "blocks": [
            {"class": 8, "origin": [0, 0], "end": [1, 1]},
            {"class": 3, "origin": [6, 0], "end": [6, 1], "tiles": [31]},
            {"class": 5, "origin": [6, 2], "end": [7, 2], "tiles": [28]},
            {"class": 6, "origin": [3, 0], "end": [5, 2], "tiles": [56, 102]},
            {"class": 1, "origin": [1, 2], "end": [1, 2], "case": "across"}
          ]
        },
        {
          "picture": "gone.bmp", "status": "failed",
          "error": "Cannot open gone.bmp: No such file or directory",
          "outputs": [], "findings": [], "blocks": []
        }
      ]
    })"));
}

TEST(Report, StripeCasesAndNoInputs) {
    // Silver above the left block, nothing by the right one: along, then none.
    const ClassMap map{5, 2, {2, 0, 0, 0, 0, 1, 1, 0, 1, 1}};
    const std::vector<TakenBlock> blocks = BlocksTaken(map, 0u);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(json::parse(ReportText(
                  {{"a.bmp", true, {}, 5, 2, 0, {}, {}, blocks, {}}}))["inputs"][0]["blocks"],
              json::parse(R"([{"class": 1, "origin": [0, 1], "end": [1, 1], "case": "along"},
                              {"class": 1, "origin": [3, 1], "end": [4, 1], "case": "none"}])"));
    // With no inputs the whole text is compared, so this pins the two-space indent and the final
    // newline.
    EXPECT_EQ(ReportText({}), "{\n  \"version\": 1,\n  \"inputs\": []\n}\n");
}

TEST(Report, NamesThatAreNotUtf8KeepTheirBytes) {
    const struct {
        std::string picture;
        std::vector<std::string> outputs;
        // These are compared with the parsed field, which the lambda below turns to null when the
        // key is missing.
        json pictureBytes, outputsBytes; // null where the field is left out
    } cases[] = {
        {"maps/café.bmp", {"maps/café.bin"}, nullptr, nullptr},
        // A backslash is itself: the log's \x80 and the byte 0x80 differ here.
        {"x\\x80y.bmp", {"x\\x80y.bin"}, nullptr, nullptr},
        {"x\x80y.bmp", {"x\x80y.bin"}, "7880792e626d70", {"7880792e62696e"}},
        {"x\xffy.bmp", {}, "78ff792e626d70", nullptr},
        // One output that is not UTF-8 (an overlong '/') gives every output's bytes.
        {"a.bmp", {"a.bin", "a\xc0\xaf.tmx"}, nullptr, {"612e62696e", "61c0af2e746d78"}},
        // A lone surrogate is not UTF-8 either.
        {"\xed\xa0\x80.bmp", {}, "eda0802e626d70", nullptr},
    };
    for (const auto& c : cases) {
        // An input counts as converted only when it has outputs; every case carries the error
        // "failed".
        const json input = json::parse(ReportText(
            {{c.picture, !c.outputs.empty(), "failed", {}, {}, {}, c.outputs, {}, {}, {}}}))
            ["inputs"][0];
        const auto field = [&](const char* name) {
            return input.contains(name) ? input[name] : json();
        };
        // Each byte of the name becomes two lowercase hex digits: "x\x80y.bmp" gives 78, 80, 79,
        // then 2e 62 6d 70 for ".bmp".
        EXPECT_EQ(field("picture-bytes"), c.pictureBytes) << c.picture;
        EXPECT_EQ(field("outputs-bytes"), c.outputsBytes) << c.picture;
        // A name that is not UTF-8 still keeps its own entry in "outputs".
        EXPECT_EQ(input["outputs"].size(), c.outputs.size()) << c.picture;
    }
    // 128 names that differ in one byte that is not UTF-8 stay 128 names.
    std::set<std::string> shown;
    // Each byte from 0x80 to 0xff followed by 'y' cannot be UTF-8, since 'y' is no continuation
    // byte.
    for (int byte = 0x80; byte <= 0xff; ++byte) {
        const std::string name = std::string("x") + static_cast<char>(byte) + "y.bmp";
        const json input = json::parse(
            ReportText({{name, false, "failed", {}, {}, {}, {}, {}, {}, {}}}))["inputs"][0];
        // The hex bytes are taken when present, else the shown name; the set would hold fewer than
        // 128 if two names came out the same.
        shown.insert(input.value("picture-bytes", input["picture"].get<std::string>()));
    }
    EXPECT_EQ(shown.size(), 128u);
}

} // namespace
} // namespace korvane::test
