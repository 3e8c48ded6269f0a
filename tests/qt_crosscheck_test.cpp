// Qt's reader is exact for plain 24-bit, 32-bit and palette pictures: ours must agree.
#include "bitmap.hpp"
#include "bmp_writer.hpp"
#include "png_writer.hpp"

#include <QImage>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(QtCrossCheck, SamePixelsAsQImage) {
    int compared = 0;
    for (const Fixture& f : AcceptedFixtures()) {
        const BmpFile& file = f.file;
        const bool exactInQt = file.headerSize == 40 && file.compression == 0 && file.bpp != 16;
        if (!exactInQt) continue;
        const Bytes bytes = file.Encode();
        Bitmap ours;
        ours.LoadFromMemory(bytes, "t.bmp");
        QImage qt = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
        ASSERT_FALSE(qt.isNull()) << f.name;
        qt = qt.convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(qt.width(), ours.Width()) << f.name;
        ASSERT_EQ(qt.height(), ours.Height()) << f.name;
        for (int y = 0; y < ours.Height(); ++y) {
            const uchar* q = qt.constScanLine(y);
            const std::uint8_t* o = ours.Row(y);
            for (int x = 0; x < ours.Width(); ++x) {
                // QImage gives red, green, blue; ours keeps blue, green, red.
                EXPECT_EQ(q[x * 3], o[x * 3 + 2]) << f.name << " at " << x << ", " << y;
                EXPECT_EQ(q[x * 3 + 1], o[x * 3 + 1]) << f.name << " at " << x << ", " << y;
                EXPECT_EQ(q[x * 3 + 2], o[x * 3]) << f.name << " at " << x << ", " << y;
            }
        }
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
        const Bytes bytes = f.file.Encode();
        Bitmap ours;
        ours.LoadFromMemory(bytes, "t.png");
        QImage qt = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
        ASSERT_FALSE(qt.isNull()) << f.name;
        qt = qt.convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(qt.width(), ours.Width()) << f.name;
        ASSERT_EQ(qt.height(), ours.Height()) << f.name;
        for (int y = 0; y < ours.Height(); ++y) {
            const uchar* q = qt.constScanLine(y);
            const std::uint8_t* o = ours.Row(y);
            for (int x = 0; x < ours.Width() * 3; x += 3)
                EXPECT_TRUE(q[x] == o[x + 2] && q[x + 1] == o[x + 1] && q[x + 2] == o[x])
                    << f.name << " at " << x / 3 << ", " << y;
        }
        ++compared;
    }
    EXPECT_GE(compared, 12);
}

} // namespace
} // namespace korvane::test
