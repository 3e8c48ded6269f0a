// Prints the report of converting a picture with seed 1, as korvane-convert would fill
// it, for checking against the report's schema.
#include "bitmap.hpp"
#include "classify.hpp"
#include "colour_report.hpp"
#include "explain.hpp"
#include "generate.hpp"
#include "open_bitmap.hpp"
#include "report.hpp"

#include <iostream>

int main(int argc, char** argv) {
    using namespace korvane;
    if (argc != 2) {
        std::cerr << "usage: korvane_report_sample PICTURE\n";
        return 2;
    }
    Bitmap picture;
    OpenBitmap(argv[1], picture, [](const std::string&) {});
    Step1Execute(picture.View());
    Step2Execute(1u);
    const ClassMap classes = CurrentClasses();
    ReportInput input{
        argv[1], true, {}, MapWidth, MapHeight, 1u, {"town.bin"}, {}, BlocksTaken(classes, 1u)};
    // Each colour finding's line starts with its count.
    for (const std::string& line : PictureFindings(picture.View(), picture.NotOpaquePixels()))
        input.findings.push_back({line.find("not fully opaque") != std::string::npos
                                      ? ReportFinding::Kind::NotOpaque
                                      : ReportFinding::Kind::UnknownColours,
                                  std::stoi(line), std::nullopt, line});
    for (const ShapeFinding& f : ShapeFindings(classes))
        input.findings.push_back(ReportFindingOf(f));
    const ReportInput failed{"gone.bmp", false, "Cannot open gone.bmp", {}, {}, {}, {}, {}, {}};
    std::cout << ReportText({input, failed});
}
