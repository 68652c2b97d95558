// Window geometry per display arrangement: defaults, minimum size, negative
// positions, switching arrangements and the force-show safety net, on real
// (offscreen) windows and a real preference file.
#include "ui/shell/window_geometry.h"

#include "base/global.h"
#include "base/preferences.h"

#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Runs WindowGeometry against scripted display layouts and compares the widget's rectangle and the
// stored text with worked-out values. The layout determines the preference key; saving writes
// position and size under that key, and restoring reads them back or falls to a default computed
// from the primary display. The display hooks, the force-show delay, the window id and the
// Preferences instance are shared by the whole process, so the fixture sets up a known state and
// puts it back around each test. Window id 0 stands for the main window, other ids for secondary
// ones.
class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        Global::setWindowId(0);
        // The frame starts 25 below the top while the primary rectangle covers the whole display,
        // so the two cannot be confused in an expected value.
        setDisplays({ QRectF(0, 25, 1920, 1055) }, QRectF(0, 0, 1920, 1080));
    }
    void TearDown() override
    {
        WindowGeometry::displayFrames = nullptr;
        WindowGeometry::primaryDisplay = nullptr;
        // One test shortens this delay to 50 ms; the others expect the long one.
        WindowGeometry::forceShowDelay = std::chrono::seconds(8);
        Global::setWindowId(0);
        Preferences::resetInstance();
    }

    static void setDisplays(QList<QRectF> frames, QRectF primary)
    {
        // The lambdas capture copies, because the parameters are gone by the time the geometry
        // code asks for the displays.
        WindowGeometry::displayFrames = [frames] { return frames; };
        WindowGeometry::primaryDisplay = [primary] { return primary; };
    }

    // Runs the event loop for the full time, for checks that something does not happen; a wait on
    // a condition would return too early for that.
    static void spinFor(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so both resets of the
    // preferences happen while the environment is in place.
    TempEnvironment env;
};

// An empty stored value means no entry at all. The restored flag is the expected return value:
// false means the default was applied, not that the window stayed hidden.
struct RestoreCase {
    const char* name;
    QRectF primary;
    std::optional<QString> stored;
    bool restored;
    QRect expected;
    bool storedAsNumber = false; // the stored text is written as an integer entry
};

TEST_F(WindowGeometryTest, RestoresOrAppliesTheDefault)
{
    // The defaults fit 80 percent of the primary display, held between 1024x768 and 1440x960 and
    // centred. For 1920x1080 the width 1536 is cut to 1440 and the height is 864, so x is (1920 -
    // 1440) / 2 = 240 and y is (1080 - 864) / 2 = 108. For 1280x800 the height 640 is raised to
    // 768.
    const RestoreCase cases[] = {
        { "nothing stored, 1920x1080: centred 1440x864", QRectF(0, 0, 1920, 1080), std::nullopt, false,
          QRect(240, 108, 1440, 864) },
        { "nothing stored, 1280x800: the minimum", QRectF(0, 0, 1280, 800), std::nullopt, false,
          QRect(128, 16, 1024, 768) },
        { "nothing stored, 3840x2160: the maximum", QRectF(0, 0, 3840, 2160), std::nullopt, false,
          QRect(1200, 600, 1440, 960) },
        { "stored 800x600: raised to the minimum", QRectF(0, 0, 1920, 1080), QStringLiteral("100.0-50.0-800.0-600.0"),
          true, QRect(100, 50, 1024, 768) },
        { "stored left of and above the primary", QRectF(0, 0, 1920, 1080),
          QStringLiteral("-1500.0--300.0-1280.0-800.0"), true, QRect(-1500, -300, 1280, 800) },
        { "stored with fractions", QRectF(0, 0, 1920, 1080), QStringLiteral("120.25-80.0-1280.0-800.0"), true,
          QRect(120, 80, 1280, 800) },
        { "unreadable: the default", QRectF(0, 0, 1920, 1080), QStringLiteral("120.0-80.0-1280.0"), false,
          QRect(240, 108, 1440, 864) },
        { "of another type: the default", QRectF(0, 0, 1920, 1080), QStringLiteral("1280"), false,
          QRect(240, 108, 1440, 864), true },
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        setDisplays({ QRectF(0, 25, c.primary.width(), c.primary.height() - 25) }, c.primary);
        const QString key = WindowGeometry::displayConfigurationId();
        // Cases with the same primary size share one key, so an entry left by an earlier case
        // would be restored in place of the default.
        Preferences::instance().remove(key);
        if (c.stored && c.storedAsNumber)
            Preferences::instance().setInt(key, c.stored->toLongLong());
        else if (c.stored)
            Preferences::instance().setString(key, *c.stored);
        // A new widget per case starts hidden and without a minimum size, so both checks below
        // prove what the restore did.
        QWidget window;
        EXPECT_EQ(WindowGeometry::restoreWindowPositionAndSizeFromPrefs(&window), c.restored);
        EXPECT_EQ(QRect(window.pos(), window.size()), c.expected);
        EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(WindowGeometryTest, EachDisplayArrangementKeepsItsOwnGeometry)
{
    const QList<QRectF> laptop { QRectF(0, 25, 1440, 875) };
    // The second display lies left of and above the first, which brings negative numbers into the
    // key as well as into the stored position.
    const QList<QRectF> docked { QRectF(0, 25, 1440, 875), QRectF(-2560, -200, 2560, 1415) };
    setDisplays(laptop, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(WindowGeometry::displayConfigurationId(), QStringLiteral("display-config-0.0-25.0-1440.0-875.0"));

    QWidget window;
    window.resize(1100, 800);
    window.move(30, 40);
    WindowGeometry::saveWindowPositionAndSizeToPrefs(&window);

    setDisplays(docked, QRectF(0, 0, 1440, 900));
    // A dash separates the numbers and is also the minus sign, so a negative left edge after a
    // separator reads "--2560.0".
    EXPECT_EQ(WindowGeometry::displayConfigurationId(),
              QStringLiteral("display-config-0.0-25.0-1440.0-875.0--2560.0--200.0-2560.0-1415.0"));
    window.resize(900, 500); // saved raised to the minimum
    window.move(-2000, -150);
    WindowGeometry::saveWindowPositionAndSizeToPrefs(&window);

    QWidget again;
    setDisplays(laptop, QRectF(0, 0, 1440, 900));
    EXPECT_TRUE(WindowGeometry::restoreWindowPositionAndSizeFromPrefs(&again));
    EXPECT_EQ(QRect(again.pos(), again.size()), QRect(30, 40, 1100, 800));
    setDisplays(docked, QRectF(0, 0, 1440, 900));
    // The same widget is restored a second time: the geometry of the new arrangement has to
    // replace the one just applied.
    EXPECT_TRUE(WindowGeometry::restoreWindowPositionAndSizeFromPrefs(&again));
    EXPECT_EQ(QRect(again.pos(), again.size()), QRect(-2000, -150, 1024, 768));
    // The size of 900x500 was raised on saving, not just on restoring, while the position is
    // stored as it was.
    EXPECT_EQ(Preferences::instance().getString(WindowGeometry::displayConfigurationId()),
              QStringLiteral("-2000.0--150.0-1024.0-768.0"));
}

TEST_F(WindowGeometryTest, UnreadableDisplaysUseThePlainKeyAndASecondaryWindowIsNotCentred)
{
    WindowGeometry::displayFrames = []() -> QList<QRectF> { throw std::runtime_error("no displays"); };
    WindowGeometry::primaryDisplay = []() -> QRectF { throw std::runtime_error("no display"); };
    EXPECT_EQ(WindowGeometry::displayConfigurationId(), QStringLiteral("display-config"));
    QWidget window;
    window.move(5, 6);
    // A non-zero id marks a secondary window: it gets the default size but keeps the position set
    // above.
    Global::setWindowId(2);
    EXPECT_FALSE(WindowGeometry::restoreWindowPositionAndSizeFromPrefs(&window));
    // The fallback display of 1440x960 gives 1152x768; not moved.
    EXPECT_EQ(QRect(window.pos(), window.size()), QRect(5, 6, 1152, 768));
}

TEST(WindowInfoText, ParsesFourNumbersWithOptionalSigns)
{
    // In "-120.0--80.0" the first dash is a sign, the second a separator and the third a sign
    // again. A third dash in a row, a trailing dash, a fifth number or a letter makes the whole
    // text unreadable; no partial result is returned.
    const std::pair<QString, std::optional<QRectF>> cases[] = {
        { QStringLiteral("120.0-80.0-1280.0-800.0"), QRectF(120, 80, 1280, 800) },
        { QStringLiteral("-120.0--80.0-1280.0-800.0"), QRectF(-120, -80, 1280, 800) },
        { QStringLiteral("0-0-1024-768"), QRectF(0, 0, 1024, 768) },
        { QStringLiteral("120.0-80.0-1280.0"), std::nullopt },
        { QStringLiteral("120.0-80.0-1280.0-800.0-1.0"), std::nullopt },
        { QStringLiteral("120.0---80.0-1280.0-800.0"), std::nullopt },
        { QStringLiteral("120.0-80.0-1280.0-"), std::nullopt },
        { QStringLiteral("a-80.0-1280.0-800.0"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<WindowPositionAndSize> parsed = WindowGeometry::parseWindowInfo(text);
        // Once both sides agree on having a value, passing the check for an empty result below
        // also makes it valid to read the expected one.
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(QRectF(parsed->position, parsed->size), *expected);
        // Compares values, not text, since "0" and "0.0" are different spellings of the same
        // number.
        EXPECT_EQ(WindowGeometry::parseWindowInfo(WindowGeometry::formatWindowInfo(*parsed)), parsed);
    }
}

TEST_F(WindowGeometryTest, TheSafetyNetShowsAHiddenWindowUnlessTheMainWindowStartsMinimised)
{
    WindowGeometry::forceShowDelay = std::chrono::milliseconds(50);
    Preferences::instance().setBool(QStringLiteral("tovir.startMinimized"), true);

    QWidget mainWindow;
    // False because nothing is stored yet. Unlike in the restore cases above, the window stays
    // hidden, as the start-minimised setting is on.
    EXPECT_FALSE(WindowGeometry::restoreWindowPositionAndSizeFromPrefs(&mainWindow));
    WindowGeometry::ensureWindowVisibleEventually(&mainWindow);
    // Four times the delay, so a show by the safety net would have happened by now.
    spinFor(200);
    EXPECT_FALSE(mainWindow.isVisible());

    // The setting is still on, but it holds back the main window alone; a secondary window is
    // shown all the same.
    Global::setWindowId(1);
    QWidget secondary;
    WindowGeometry::ensureWindowVisibleEventually(&secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondary.isVisible(); }, 5000));

    Global::setWindowId(0);
    Preferences::instance().setBool(QStringLiteral("tovir.startMinimized"), false);
    QWidget hidden;
    WindowGeometry::ensureWindowVisibleEventually(&hidden);
    // The call itself shows nothing; the window appears later from the event loop.
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden.isVisible(); }, 5000));
}

} // namespace
