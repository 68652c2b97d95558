/*
 * Drives the custom buttons and the hover tooltip with synthetic enter and leave events and
 * simulated clicks, then reads back their colours, callbacks and child widgets. The button tests
 * start from the light theme, since the expected colours come from the current theme, which is
 * shared by the whole process. The tooltip tests work in a real shown window, because the bubble
 * is a child of that window and its place is measured there, and they wait on the event loop for
 * the delay to pass.
 */
#include "ui/theme/app_theme.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/root_overlay_hover_tooltip.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// sendEvent delivers before it returns, so the hover state can be checked on the next line,
// wherever the real pointer is.
void enter(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

class CustomButtonsTest : public ::testing::Test {
protected:
    // Runs before each test, so a theme left behind by an earlier one, such as the dark theme
    // MainMenuButtonShowsNoOutlineInEitherMode ends with, does not reach the next.
    void SetUp() override { AppTheme::setCurrent(AppTheme::light()); }
    const AppTheme& theme() const { return AppTheme::current(); }
};

TEST_F(CustomButtonsTest, IconButtonWithoutTapIsInert)
{
    QList<bool> hovers;
    CustomIconButton button(AppIcon::close, {}, [&](bool h) { hovers.append(h); });
    button.resize(44, 32);
    button.show();
    const QColor resting = button.fillColour();
    // With an empty tap handler the hover is dropped entirely: neither the fill changes nor is the
    // hover callback called, although one was given.
    enter(&button);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.fillColour(), resting);
    leave(&button);
    EXPECT_TRUE(hovers.isEmpty());
}

TEST_F(CustomButtonsTest, DisabledContainerButtonKeepsItsLookAndIgnoresTapsButReportsHover)
{
    QList<bool> hovers;
    int taps = 0;
    CustomContainerIconButton button(AppIcon::add, QStringLiteral("Add"), true, [&] { ++taps; },
                                     [&](bool h) { hovers.append(h); }, true);
    button.resize(100, 32);
    button.show();
    // The expected fill is the surface colour at alpha 100 of 255, and it must hold even while the
    // pointer is over the button.
    QColor disabledFill = theme().color(ColorRole::surface);
    disabledFill.setAlpha(100);
    enter(&button);
    EXPECT_EQ(button.fillColour(), disabledFill);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    leave(&button);
    EXPECT_EQ(hovers, (QList<bool> {true, false}));
}

TEST_F(CustomButtonsTest, TapClearsTheHoverLookUntilThePointerReenters)
{
    QList<QString> calls;
    CustomIconButton button(AppIcon::add, [&] { calls.append(QStringLiteral("tap")); },
                            [&](bool h) { calls.append(h ? QStringLiteral("in") : QStringLiteral("out")); });
    button.resize(44, 32);
    button.show();
    enter(&button);
    EXPECT_EQ(button.fillColour(), theme().color(ColorRole::primary));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The tap resets the hover look without calling the hover callback, so no "out" follows "tap".
    // The click sends no leave event, which makes the reset the button's own doing.
    EXPECT_EQ(calls, (QList<QString> {QStringLiteral("in"), QStringLiteral("tap")}));
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.fillColour(), theme().color(ColorRole::surfaceBright));
    enter(&button);
    EXPECT_TRUE(button.isHovered());
}

TEST_F(CustomButtonsTest, DisabledFilledButtonIgnoresPressesAndDimsItsContent)
{
    int presses = 0;
    CustomFilledButton button(QStringLiteral("Save & close"), [&] { ++presses; }, false);
    button.resize(button.sizeHint());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    // The tolerance absorbs the rounding of alpha when a colour stores it as an integer.
    EXPECT_NEAR(button.effectiveStyle().content.alphaF(), 0.3, 0.01);
    // "&" is shown as typed and grabs no shortcut.
    EXPECT_TRUE(button.shortcut().isEmpty());
    EXPECT_EQ(button.label(), QStringLiteral("Save & close"));

    CustomFilledButton enabled(QStringLiteral("OK"), [&] { ++presses; });
    enabled.resize(enabled.sizeHint());
    enabled.show();
    QTest::mouseClick(&enabled, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_NEAR(enabled.effectiveStyle().content.alphaF(), 1.0, 0.01);
}

TEST_F(CustomButtonsTest, MainMenuButtonShowsNoOutlineInEitherMode)
{
    for (const AppTheme& t : {AppTheme::light(), AppTheme::dark()}) {
        AppTheme::setCurrent(t);
        CustomMainMenuButton button(AppIcon::add, QStringLiteral("New"), [] {});
        EXPECT_EQ(button.borderColour().alpha(), 0) << (t.isDark() ? "dark" : "light");
    }
}

// ---- RootOverlayHoverTooltip -------------------------------------------

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        tooltip = new RootOverlayHoverTooltip(new QLabel(QStringLiteral("12:30")), QStringLiteral("2026-01-02 12:30:00"),
                                              std::chrono::milliseconds(60));
        layout->addWidget(tooltip);
        window.show();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    // Owned by the window once the layout takes it in; this pointer only gives the tests access.
    RootOverlayHoverTooltip* tooltip = nullptr;
};

TEST_F(TooltipTest, LeftBeforeTheDelayShowsNothing)
{
    // Left at once: a wait here could outlast the delay on a loaded machine.
    enter(tooltip);
    leave(tooltip);
    QTest::qWait(3 * 60); // quiet period: three times the delay, and no bubble
    EXPECT_EQ(tooltip->bubble(), nullptr);
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("rootOverlayTooltipBubble")).isEmpty());
}

TEST_F(TooltipTest, ShownAboveTheChildInTheWindowAfterTheDelay)
{
    enter(tooltip);
    ASSERT_TRUE(QTest::qWaitFor([this] { return tooltip->bubble() != nullptr; }, 5000));
    QWidget* bubble = tooltip->bubble();
    EXPECT_EQ(bubble->parentWidget(), &window);
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The middle of the child's top edge in window coordinates, the same system as the bubble's
    // geometry because the window is its parent.
    const QPoint childTop = tooltip->mapTo(&window, QPoint(tooltip->width() / 2, 0));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the child's top at
    // y = 180, the bubble's last row must be 171, leaving a gap of 8 pixels.
    EXPECT_EQ(bubble->geometry().bottom() + 1, childTop.y() - 8);
    // Halving whole-pixel widths can shift either centre by one.
    EXPECT_LE(std::abs(bubble->geometry().center().x() - childTop.x()), 1);
    // Re-entering while shown adds no second bubble.
    enter(tooltip);
    QTest::qWait(100); // quiet period: a second bubble would come after the delay
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("rootOverlayTooltipBubble")).size(), 1);
}

TEST_F(TooltipTest, RemovedControlLeavesNoBubbleBehind)
{
    enter(tooltip);
    ASSERT_TRUE(QTest::qWaitFor([this] { return tooltip->bubble() != nullptr; }, 5000));
    // The bubble's parent is the window, so it does not go with the tooltip through Qt ownership;
    // the tooltip has to take it down itself. Deleting a child also removes it from its parent, so
    // the window will not delete it again.
    delete tooltip;
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("rootOverlayTooltipBubble")).isEmpty());
}

} // namespace
} // namespace cirrodesk::test
