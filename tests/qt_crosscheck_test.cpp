// Qt's reader is exact for plain 24-bit, 32-bit and palette pictures: ours must agree.
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "png_writer.hpp"

#include <QImage>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Reads bytes with ours and with QImage and compares every pixel; Qt must read them.
void ExpectSamePixelsAsQImage(const Bytes& bytes, const char* format, const std::string& name) {
    Bitmap ours;
    ours.LoadFromMemory(bytes, std::string("t.") + format);
    QImage qt = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), format);
    ASSERT_FALSE(qt.isNull()) << name;
    qt = qt.convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(qt.width(), ours.Width()) << name;
    ASSERT_EQ(qt.height(), ours.Height()) << name;
    for (int y = 0; y < ours.Height(); ++y) {
        const uchar* q = qt.constScanLine(y);
        const std::uint8_t* o = ours.Row(y);
        // QImage gives red, green, blue; ours keeps blue, green, red.
        for (int x = 0; x < ours.Width() * 3; x += 3)
            EXPECT_TRUE(q[x] == o[x + 2] && q[x + 1] == o[x + 1] && q[x + 2] == o[x])
                << name << " at " << x / 3 << ", " << y;
    }
}

TEST(QtCrossCheck, SamePixelsAsQImage) {
    int compared = 0;
    for (const Fixture& f : AcceptedFixtures()) {
        const BmpFile& file = f.file;
        const bool exactInQt = file.headerSize == 40 && file.compression == 0 && file.bpp != 16;
        if (!exactInQt) continue;
        ExpectSamePixelsAsQImage(file.Encode(), "bmp", f.name);
        ++compared;
    }
    EXPECT_GE(compared, 6);
}

// libpng through Qt, a second opinion on the PNG fixtures. Alpha is left out: Qt applies it.
TEST(QtCrossCheck, SamePngPixelsAsQImage) {
    int compared = 0;
    for (const PngFixture& f : PngFixtures()) {
        const bool opaque = f.file.colourType != kRgba && f.file.colourType != kGreyAlpha &&
                            f.file.paletteAlpha.empty() && f.file.transparent.empty();
        if (!opaque) continue;
        ExpectSamePixelsAsQImage(f.file.Encode(), "png", f.name);
        ++compared;
    }
    EXPECT_GE(compared, 12);
}

} // namespace
} // namespace korvane::test
