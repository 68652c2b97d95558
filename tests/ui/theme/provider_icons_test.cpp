// The remote icons drawn from the bundled brand glyphs and the desktop icon
// theme, and the file-type icons of the listings.
#include "remotes/remote_item.h"
#include "remotes/remote_provider_info.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/provider_icons.h"
#include "ui/theme/theme_icons.h"

#include "support/rclone_daemon_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cirrodesk::test {
namespace {

// Whether any pixel of the image can be seen.
bool hasVisiblePixels(const QImage& image)
{
    // A null image stays null here and has height 0, so the loops never run and it counts as
    // having nothing to see.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

// Contrast ratio as WCAG defines it. The brighter colour goes on top, so the order of the
// arguments does not matter: equal colours give 1, black and white give (1 + 0.05) / (0 + 0.05) =
// 21.
double contrastOf(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve first, because the three weights hold for linear light only.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps what follows the last slash, so ":/images/remote_icons/S3.png" becomes "S3.png", the form
// in which the icon list stores its keys. A path without a slash comes back whole.
QString iconKey(const QString& path) { return path.section(QLatin1Char('/'), -1); }

TEST(ProviderIconsTest, EveryCatalogueProviderHasAnIconOfItsOwn)
{
    // The hook is static and outlasts the test, so each test that draws through RemoteItem sets it
    // itself and does not rely on the order of the tests. The lambda fits the two-argument hook to
    // renderProviderIcon, which can take a theme as well.
    RemoteIconHooks::render = [](const QString& path, int size) { return renderProviderIcon(path, size); };
    for (const RemoteProviderInfo& row : remoteProviderInfoList()) {
        // A configured remote carries rclone's provider value only for S3.
        RemoteItem::Fields fields;
        // For every other type the provider is left empty, so the icon has to be found from the
        // remote type alone.
        fields.provider = row.remoteType == QLatin1String("s3") ? row.provider : QString();
        const RemoteItem item(QStringLiteral("r"), row.remoteType, std::move(fields));
        const QString key = iconKey(item.getIconPath());
        // Falling back to the local-disk or the generic S3 picture means the
        // icon tables lack the provider.
        if (row.remoteType != QLatin1String("local")) {
            EXPECT_NE(key, QStringLiteral("local.png")) << row.displayName.toStdString() << " has no icon";
        }
        // "Other" names no vendor, so the generic S3 picture is allowed there.
        if (row.remoteType == QLatin1String("s3") && row.provider != QLatin1String("Other")) {
            EXPECT_NE(key, QStringLiteral("S3.png")) << row.displayName.toStdString() << " has no vendor icon";
        }
        EXPECT_TRUE(providerIconEntries().contains(key))
            << row.displayName.toStdString() << ": the icon list has no picture for " << key.toStdString();
        const QImage image = item.getIconImage(30);
        EXPECT_EQ(image.size(), QSize(30, 30)) << row.displayName.toStdString();
        EXPECT_TRUE(hasVisiblePixels(image)) << row.displayName.toStdString() << " draws an empty icon";
    }
    EXPECT_TRUE(hasVisiblePixels(RemoteItem::getLocalIconImage(30)));
    EXPECT_TRUE(hasVisiblePixels(RemoteItem::getIcon(QStringLiteral("iCloud Drive"), 20)));
}

// Every backend the daemon offers gets a picture of its own: none falls back
// to the local disk's, which stands for "no icon".
TEST(ProviderIconsTest, EveryBackendTheDaemonListsHasAnIconOtherThanTheFallback)
{
    RemoteIconHooks::render = [](const QString& path, int size) { return renderProviderIcon(path, size); };
    RcloneDaemonFixture daemon;
    QString error;
    // Asserts rather than expects, since everything below needs the daemon's answer.
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    const RcloneDaemonFixture::CallResult providers = daemon.call(QStringLiteral("config/providers"));
    ASSERT_TRUE(providers.ok()) << providers.body.dump();
    const QImage fallback = RemoteItem::getLocalIconImage(30);
    // If the fallback itself were blank, being different from it would prove nothing about the
    // other pictures.
    ASSERT_TRUE(hasVisiblePixels(fallback));
    int checked = 0;
    for (const auto& backend : providers.body.at("providers")) {
        const QString type = QString::fromStdString(backend.at("Name").get<std::string>());
        // The local backend rightly shows the fallback picture and would fail the comparison
        // below.
        if (type == QLatin1String("local"))
            continue;
        SCOPED_TRACE(type.toStdString());
        const QImage image = RemoteItem(QStringLiteral("r"), type).getIconImage(30);
        EXPECT_TRUE(hasVisiblePixels(image)) << "draws an empty icon";
        // QImage takes images of different formats as different. Bringing both to one format
        // leaves the decision to the pixels.
        EXPECT_NE(image.convertToFormat(QImage::Format_ARGB32), fallback.convertToFormat(QImage::Format_ARGB32))
            << "shows the local disk's picture (" << RemoteItem(QStringLiteral("r"), type).getIconPath().toStdString()
            << ")";
        ++checked;
    }
    // A short or empty provider list would let the loop pass without checking much, so at least 41
    // backends must have gone through it.
    EXPECT_GT(checked, 40);
}

TEST(ProviderIconsTest, EveryListedPictureDrawsInBothThemes)
{
    ASSERT_GT(providerIconEntries().size(), 100);
    for (const AppTheme& theme : { AppTheme::light(), AppTheme::dark() }) {
        for (const ProviderIconEntry& entry : providerIconEntries()) {
            // Entries come in two kinds: a brand glyph needs a colour to be drawn in, while any
            // other entry names a kind that has to resolve to icon names.
            if (entry.brand) {
                EXPECT_TRUE(entry.colour.isValid()) << entry.key.toStdString() << " has no brand colour";
            } else {
                EXPECT_FALSE(providerKindIconNames(entry.name).isEmpty())
                    << entry.key.toStdString() << ": unknown kind " << entry.name.toStdString();
            }
            const QImage image = renderProviderIcon(QStringLiteral(":/images/remote_icons/") + entry.key, 24, theme);
            EXPECT_TRUE(hasVisiblePixels(image)) << entry.key.toStdString() << " (" << entry.name.toStdString()
                                                 << ") draws nothing, dark: " << theme.isDark();
        }
    }
    EXPECT_TRUE(renderProviderIcon(QStringLiteral(":/images/remote_icons/NoSuch.png"), 24).isNull());
}

TEST(ProviderIconsTest, BrandColoursStayReadableOnTheThemeSurface)
{
    struct Case {
        QColor brand;
        bool dark;
        bool unchanged;
    };
    const Case cases[] = {
        { QColor(0x00, 0x00, 0x00), true, false },  // a black glyph on a dark surface is lightened
        { QColor(0xB5, 0xB5, 0xB6), false, false }, // a pale grey on a light surface is darkened
        { QColor(0x00, 0x61, 0xFF), false, true },  // a strong blue reads on light as it is
        { QColor(0xFF, 0x98, 0x00), true, true },   // an orange reads on dark as it is
    };
    for (const Case& c : cases) {
        const AppTheme theme = c.dark ? AppTheme::dark() : AppTheme::light();
        const QColor shown = readableBrandColour(c.brand, theme);
        // Black on the dark surface #15181D reaches only about 1.2:1, so it has to be lightened
        // until it passes 3:1, the WCAG minimum for graphics.
        EXPECT_GE(contrastOf(shown, theme.color(ColorRole::surface)), 3.0) << c.brand.name().toStdString();
        if (c.unchanged) {
            // name() gives "#rrggbb", so the comparison is by the visible colour and not by how
            // QColor stores it.
            EXPECT_EQ(shown.name(), c.brand.name());
        } else {
            EXPECT_NE(shown.name(), c.brand.name());
        }
    }
}

TEST(ProviderIconsTest, EveryFileNameGetsATypeIcon)
{
    struct Case {
        const char* name;
        bool isDir;
    };
    const Case cases[] = {
        { "Photos", true }, { "holiday.jpg", false }, { "report.pdf", false },
        { "data.zzqx", false }, { "Makefile", false }, { "archive.tar.gz", false },
    };
    // The cases include an unknown suffix, a name with no suffix and one with two dots; each must
    // still give an icon that draws.
    for (const Case& c : cases) {
        const QIcon icon = fileTypeIcon(QString::fromUtf8(c.name), c.isDir);
        EXPECT_FALSE(icon.isNull()) << c.name;
        EXPECT_TRUE(hasVisiblePixels(icon.pixmap(16, 16).toImage())) << c.name;
    }
    // A folder and a picture do not share the generic file's icon.
    EXPECT_NE(fileTypeIcon(QStringLiteral("Photos"), true).name(), fileTypeIcon(QStringLiteral("data.zzqx"), false).name());
    // QIcon has no equality operator, so the icons are told apart by their theme names.
    EXPECT_NE(fileTypeIcon(QStringLiteral("holiday.jpg"), false).name(),
              fileTypeIcon(QStringLiteral("data.zzqx"), false).name());
}

} // namespace
} // namespace cirrodesk::test
