#include "ui/components/app_icons.h"

#include "ui/theme/app_theme.h"

#include <QImage>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Whether a pixel is the colour, allowing for antialiasing and rounding.
bool near(QColor pixel, QColor expected)
{
    return pixel.alpha() > 250 && std::abs(pixel.red() - expected.red()) <= 2
        && std::abs(pixel.green() - expected.green()) <= 2 && std::abs(pixel.blue() - expected.blue()) <= 2;
}

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
}

// The logo at the sizes the title bar (20), the dialogs (32) and the splash
// (96) use, at one and two device pixels per point: a rounded tile in the tile
// colour with the cloud in the cloud colour on it.
TEST(AppLogoTest, RendersTheTileAndTheCloudInTheColoursGiven)
{
    ASSERT_TRUE(appLogoAvailable());
    // Not the colours the SVG itself holds, so that a failed swap shows.
    const QColor tile(0x30, 0xA0, 0x40);
    const QColor cloud(0xF0, 0xE0, 0x10);
    for (const int size : { 20, 32, 96 }) {
        for (const qreal ratio : { 1.0, 2.0 }) {
            SCOPED_TRACE(testing::Message() << size << "@" << ratio);
            const QImage image = appLogoPixmap(size, tile, cloud, ratio).toImage();
            ASSERT_EQ(image.size(), QSize(int(size * ratio), int(size * ratio)));
            const auto at = [&](double x, double y) {
                return image.pixelColor(int(x * image.width()), int(y * image.height()));
            };
            EXPECT_EQ(at(0, 0).alpha(), 0) << "the corners are rounded";
            EXPECT_TRUE(near(at(0.5, 0.05), tile));
            EXPECT_TRUE(near(at(0.5, 0.92), tile));
            EXPECT_TRUE(near(at(0.52, 0.57), cloud));
        }
    }
}

// The tray's one-colour cloud at the sizes panels ask for.
TEST(AppLogoTest, CloudAloneFillsTheTraySizesInOneColour)
{
    const QColor colour(0x20, 0x20, 0x20);
    for (const int size : { 16, 22, 32 }) {
        SCOPED_TRACE(size);
        const QImage image = appLogoCloudPixmap(size, colour).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_TRUE(near(image.pixelColor(size / 2, size / 2), colour));
        // Most of the width, about two thirds of it tall.
        const int covered = opaquePixels(image);
        EXPECT_GT(covered, size * size / 3);
        EXPECT_LT(covered, size * size * 3 / 4);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (image.pixelColor(x, y).alpha() > 250) {
                    ASSERT_TRUE(near(image.pixelColor(x, y), colour)) << x << "," << y;
                }
            }
        }
    }
}

// The widget the title bar, the splash and the dialogs show draws the logo in
// the current theme's primary colour.
TEST(AppLogoTest, ViewDrawsInTheThemesPrimaryColour)
{
    const AppTheme saved = AppTheme::current();
    AppLogoView view(20);
    EXPECT_EQ(view.size(), QSize(20, 20));
    const auto tilePixel = [&] { return view.grab().toImage().pixelColor(10, 1); };
    EXPECT_TRUE(near(tilePixel(), AppTheme::current().color(ColorRole::primary)));

    AppTheme::setCurrent(AppTheme::dark(QColor(0xC0, 0x30, 0x30)));
    EXPECT_TRUE(near(tilePixel(), AppTheme::current().color(ColorRole::primary)));
    AppTheme::setCurrent(saved);
}

} // namespace
} // namespace cirrodesk::test
