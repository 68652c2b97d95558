#include "ui/theme/app_theme.h"
#include "ui/components/custom_tab_item.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

TEST(CustomTabItemTest, NeighboursOfTheThirdSelectedTabCurveIntoIt)
{
    QWidget strip;
    auto* row = new QHBoxLayout(&strip);
    QList<CustomTabItem*> tabs;
    for (int i = 0; i < 5; ++i) {
        CustomTabItem::Options o;
        o.label = QStringLiteral("Tab %1").arg(i);
        o.index = i;
        o.selectedIndex = 2;
        o.selected = i == 2;
        tabs.append(new CustomTabItem(o));
        row->addWidget(tabs.last());
    }
    // index:             0      1     2      3      4
    const bool sep[] = {false, true, false, false, true};
    const bool bl[] = {false, false, false, true, false};
    const bool br[] = {false, true, false, false, false};
    for (int i = 0; i < 5; ++i) {
        const TabShape s = tabs[i]->shape();
        EXPECT_EQ(s.separator, sep[i]) << "tab " << i;
        EXPECT_EQ(s.roundBottomLeft, bl[i]) << "tab " << i;
        EXPECT_EQ(s.roundBottomRight, br[i]) << "tab " << i;
    }

    // The separator is really drawn: the left pixel column of tab 1 and 4 in
    // the outline-variant colour, not that of tab 3.
    AppTheme::setCurrent(AppTheme::dark());
    const QColor line = AppTheme::current().color(ColorRole::outlineVariant);
    for (int i : {1, 3, 4}) {
        const QImage image = tabs[i]->grab().toImage();
        EXPECT_EQ(image.pixelColor(0, image.height() / 2) == line, sep[i]) << "tab " << i;
    }
    AppTheme::setCurrent(AppTheme::light());
}

TEST(CustomTabItemTest, NegativeWidthTakesNoSpace)
{
    CustomTabItem::Options o;
    o.width = -1;
    CustomTabItem tab(o);
    EXPECT_EQ(tab.sizeHint(), QSize(0, 0));
    EXPECT_EQ(tab.maximumSize(), QSize(0, 0));

    UnderlineTabItem::Options u;
    u.width = -5;
    UnderlineTabItem underline(u);
    EXPECT_EQ(underline.maximumSize(), QSize(0, 0));
}

// A tab too narrow for its whole caption shows its icon alone and carries the
// caption as its tooltip: never a cut word such as "Trans...".
TEST(CustomTabItemTest, AnUnderlinedTabTooNarrowForItsCaptionShowsTheIconAndTheCaptionAsTooltip)
{
    struct Case {
        int width;
        bool captionShown;
    };
    UnderlineTabItem::Options probe;
    probe.label = QStringLiteral("Transferencias");
    probe.width = 400;
    probe.image = QIcon(QPixmap(16, 16));
    for (const Case c : { Case { 400, true }, Case { 90, false }, Case { 60, false } }) {
        SCOPED_TRACE(c.width);
        UnderlineTabItem::Options o = probe;
        o.width = c.width;
        o.height = 32;
        UnderlineTabItem tab(o);
        tab.resize(c.width, 32);
        tab.show();
        EXPECT_EQ(tab.showsLabel(), c.captionShown);
        EXPECT_EQ(tab.toolTip(), c.captionShown ? QString() : o.label);
        // What is drawn: the icon-only face leaves the right half empty.
        if (!c.captionShown) {
            const QImage shown = tab.grab().toImage();
            const QColor fill = shown.pixelColor(c.width - 3, 16);
            for (int x = c.width / 2 + 12; x < c.width - 2; ++x)
                EXPECT_EQ(shown.pixelColor(x, 16), fill) << x;
        }
    }
}

TEST(CustomTabItemTest, CloseButtonClosesWithoutSelecting)
{
    int taps = 0, closes = 0;
    CustomTabItem::Options o;
    o.label = QStringLiteral("R&D");
    o.closable = true;
    o.width = 160;
    o.onTap = [&] { ++taps; };
    o.onClose = [&] { ++closes; };
    CustomTabItem tab(o);
    tab.resize(160, 32);
    tab.show();
    QTest::mouseClick(&tab, Qt::LeftButton, {}, tab.closeButtonRect().center());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(20, 16));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(closes, 1);
    // The caption is kept as typed and no mnemonic shortcut is taken from it.
    EXPECT_EQ(tab.label(), QStringLiteral("R&D"));
    EXPECT_TRUE(tab.text().isEmpty());
    EXPECT_TRUE(tab.shortcut().isEmpty());
}

} // namespace
} // namespace cirrodesk::test
