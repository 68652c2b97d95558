// The root view on the offscreen platform: what it shows through the start-up
// phases, the splash's dots, the live theme and the debounced geometry save.
#include "ui/shell/root_view.h"

#include "l10n/localization_scope.h"
#include "lifecycle/app_lock.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/shell/window_geometry.h"
#include "ui/shell/startup_splash.h"
#include "ui/shell/app_lock_guard.h"
#include "settings/settings_controller.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <cmath>

#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Keeps handling events for the whole time, whatever happens; meant for showing that something
// does not occur.
void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Tests the condition before handling events, so one that already holds returns at once, and tests
// it again at the end, so one met just at the deadline counts. The predicate therefore runs at
// least twice and must tolerate repeats.
template <typename Predicate>
bool spinUntil(Predicate done, int ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings, preferences and globals are shared by the whole process, so the old instances
        // are dropped before the settings are loaded anew.
        Global::resetForTests();
        Global::setWindowId(0);
        savedPalette = QApplication::palette();
        savedFont = QApplication::font();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        LocalizationScope::instance().applyUiLanguage(0);
        awaitTask(SettingsController::instance().loadSettings());
        // The hooks must be in place before makeView, because building the view already logs the
        // theme event. They capture the fixture, so TearDown replaces them.
        RootView::logUsageEvent = [this](const QString& event) { events.append(event); };
        RootView::createMainPage = [this](QWidget* parent) {
            ++mainPagesMade;
            return new QWidget(parent);
        };
        // One fixed 1920 x 1080 display keeps the geometry independent of the machine.
        WindowGeometry::displayFrames = [] { return QList<QRectF> { QRectF(0, 0, 1920, 1080) }; };
        WindowGeometry::primaryDisplay = [] { return QRectF(0, 0, 1920, 1080); };
    }

    void TearDown() override
    {
        // The window owns the root view, so the pointer is cleared first. The window then goes
        // before the hooks and shared instances that its view uses are reset.
        root = nullptr;
        window.reset();
        RootView::logUsageEvent = [](const QString&) {};
        RootView::createMainPage = nullptr;
        RootView::handleWindowClose = nullptr;
        RootView::geometrySaveDelay = std::chrono::seconds(2);
        StartupSplash::dotInterval = std::chrono::milliseconds(450);
        WindowGeometry::displayFrames = nullptr;
        WindowGeometry::primaryDisplay = nullptr;
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        AppLock::resetForTests();
        Global::resetForTests();
        LocalizationScope::instance().applyUiLanguage(0);
        AppTheme::setCurrent(AppTheme::light());
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
    }

    // Settings, intervals and the window id that a test wants from the start must be set before
    // this call. setCentralWidget hands the view to the window, leaving root as a borrowed
    // pointer.
    void makeView()
    {
        window = std::make_unique<QMainWindow>();
        root = new RootView(window.get(), QStringLiteral("1.2.3"));
        window->setCentralWidget(root);
        window->resize(1100, 800);
        window->show();
    }

    // Declared first, so it exists before SetUp runs and outlives the other members.
    TempEnvironment env;
    QPalette savedPalette;
    QFont savedFont;
    std::unique_ptr<QMainWindow> window;
    RootView* root = nullptr;
    QStringList events;
    int mainPagesMade = 0;
};

TEST_F(RootViewTest, SplashThenMainPageUnderTheSplashThenTheMainPageAndTheCoverWhileLocked)
{
    makeView();
    // The window's lock guard, as the start-up lays it over the root view.
    AppLockCover* cover = (new AppLockGuard(window.get()))->cover();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cirrodesk 1.2.3"));
    EXPECT_TRUE(root->splashShown());
    EXPECT_EQ(root->mainPage(), nullptr);
    EXPECT_TRUE(root->splash()->phaseText().startsWith(QStringLiteral("Starting")));

    Global::startupPhase().set(StartupPhase::startingRclone);
    EXPECT_TRUE(root->splash()->phaseText().startsWith(QStringLiteral("Starting rclone")));
    // Starting rclone must not build the main page yet; it is made once loading the remotes
    // begins.
    EXPECT_EQ(mainPagesMade, 0);

    Global::rcloneReady().set(true);
    Global::startupPhase().set(StartupPhase::loadingRemotes);
    EXPECT_EQ(mainPagesMade, 1);
    ASSERT_NE(root->mainPage(), nullptr);
    EXPECT_TRUE(root->splashShown());
    EXPECT_TRUE(root->splash()->phaseText().startsWith(QStringLiteral("Loading remotes")));
    // The splash fills the root view while the page already exists beneath it.
    EXPECT_EQ(root->splash()->geometry(), root->rect());

    Global::uiReady().set(true);
    EXPECT_FALSE(root->splashShown());
    EXPECT_TRUE(root->mainPage()->isVisible());

    Global::appLocked().set(true);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    // childAt returns the topmost child at that point, so getting the cover itself proves that it
    // lies above the main page.
    EXPECT_EQ(window->childAt(root->geometry().center()), cover);
    Global::appLocked().set(false);
    EXPECT_FALSE(cover->isVisible());
    // Locking and unlocking must keep the same page, not build a second one.
    EXPECT_EQ(mainPagesMade, 1);

    // The language changes live.
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    // Brings the splash back so its text can be read; the phase is still loadingRemotes, now in
    // German.
    Global::uiReady().set(false);
    EXPECT_TRUE(root->splashShown());
    EXPECT_TRUE(root->splash()->phaseText().startsWith(QStringLiteral("Remotes werden geladen")))
        << root->splash()->phaseText().toStdString();
}

TEST_F(RootViewTest, TheSplashDotsCycleThroughNoneToThree)
{
    StartupSplash::dotInterval = std::chrono::milliseconds(30);
    makeView();
    // Samples are added just when the count changes, so polling many times within one 30 ms step
    // records it once. Six values are enough to see the wrap from 3 back to 0.
    QList<int> seen { root->splash()->dotCount() };
    spinUntil([&] {
        if (seen.last() != root->splash()->dotCount())
            seen.append(root->splash()->dotCount());
        return seen.size() >= 6;
    });
    EXPECT_EQ(seen.mid(0, 6), (QList<int> { 0, 1, 2, 3, 0, 1 }));
    // No events run after the sixth sample, so the count is still 1 and the text ends in a single
    // dot.
    EXPECT_TRUE(root->splash()->phaseText().endsWith(QStringLiteral("Starting.")));

    // Once the splash is gone, its dots wake nothing.
    Global::rcloneReady().set(true);
    Global::startupPhase().set(StartupPhase::loadingRemotes);
    Global::uiReady().set(true);
    EXPECT_FALSE(root->splashShown());
    EXPECT_FALSE(root->splash()->dotsAdvancing());
}

TEST_F(RootViewTest, TheThemeFollowsTheSettingsLive)
{
    // Set before the view is built, so that the first build already sees dark mode and logs it.
    SettingsController::instance().updateThemeMode(ThemeMode::dark);
    makeView();
    EXPECT_EQ(events, QStringList { QStringLiteral("dark_mode") });
    EXPECT_EQ(Global::brightness(), Brightness::dark);
    EXPECT_TRUE(AppTheme::current().isDark());
    EXPECT_EQ(AppTheme::current().color(ColorRole::primary), QColor::fromRgba(0xFF5B8DEFu));

    // The chosen colour is not used as it is: 0xFF9C27B0 gives the primary 0xFF9B7BE0 in dark
    // mode, and the application palette's highlight follows it.
    SettingsController::instance().updateThemeColor(QColor::fromRgba(0xFF9C27B0u));
    EXPECT_EQ(AppTheme::current().color(ColorRole::primary), QColor::fromRgba(0xFF9B7BE0u));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor::fromRgba(0xFF9B7BE0u));

    SettingsController::instance().updateThemeMode(ThemeMode::light);
    EXPECT_FALSE(AppTheme::current().isDark());
    EXPECT_EQ(AppTheme::current().color(ColorRole::onPrimary), QColor(Qt::white)); // purple
    EXPECT_EQ(Global::brightness(), Brightness::dark); // fixed by the first build
    // Still the single event from the first build; switching to light adds none.
    EXPECT_EQ(events.size(), 1);
}

TEST_F(RootViewTest, DisabledTextStandsOutLessThanEnabledTextInBothModes)
{
    makeView();
    for (const ThemeMode mode : { ThemeMode::light, ThemeMode::dark }) {
        SettingsController::instance().updateThemeMode(mode);
        const QPalette palette = QApplication::palette();
        // Measures contrast as the lightness gap to the window background. The absolute value
        // serves both modes, as text is darker than the background in one and lighter in the
        // other. With a window at 0.95 and enabled text at 0.15 the gap is 0.80, so disabled text
        // must stay under 0.48 yet above 0.1 to remain readable.
        const auto distance = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role) {
            return std::abs(palette.color(group, role).lightnessF() - palette.color(QPalette::Window).lightnessF());
        };
        for (const QPalette::ColorRole role : { QPalette::ButtonText, QPalette::WindowText, QPalette::Text }) {
            SCOPED_TRACE(int(role));
            EXPECT_LT(distance(QPalette::Disabled, role), 0.6 * distance(QPalette::Active, role));
            EXPECT_GT(distance(QPalette::Disabled, role), 0.1);
        }
    }
}

// Chooses no theme mode, so the view is built with the one the freshly loaded settings hold.
TEST_F(RootViewTest, FollowingTheSystemRecordsLightMode)
{
    makeView();
    EXPECT_EQ(events, QStringList { QStringLiteral("light_mode") });
    EXPECT_EQ(Global::brightness(), Brightness::light);
}

TEST_F(RootViewTest, ABurstOfResizesSavesOnceAfterTheLastAndASecondaryWindowNever)
{
    // Long enough that the whole burst falls inside it on a loaded machine.
    RootView::geometrySaveDelay = std::chrono::milliseconds(1000);
    makeView();
    spinFor(100); // the window's own first events
    // Lets the save caused by showing the window finish, with up to 2000 ms for a 1000 ms delay.
    // The key is removed afterwards, so finding it later means that the burst wrote it.
    spinUntil([&] { return !root->geometrySavePending(); });
    const QString key = WindowGeometry::displayConfigurationId();
    Preferences::instance().remove(key);

    // The clock starts before the last resize, so a slow machine can only make
    // the measured wait longer.
    QElapsedTimer sinceLast;
    for (int i = 0; i < 5; ++i) {
        sinceLast.start();
        // The widths run 1100, 1120, 1140, 1160, 1180; the last is the one expected in the saved
        // size.
        window->resize(1100 + 20 * i, 800);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(root->geometrySavePending());
    EXPECT_FALSE(Preferences::instance().containsKey(key));
    ASSERT_TRUE(spinUntil([&] { return Preferences::instance().containsKey(key); }, 5000));
    // Half the configured delay: this leaves room for timer inaccuracy but still fails on a save
    // made straight away.
    EXPECT_GE(sinceLast.elapsed(), 500);
    EXPECT_FALSE(root->geometrySavePending());
    const std::optional<WindowPositionAndSize> saved
        = WindowGeometry::parseWindowInfo(Preferences::instance().getString(key).value_or(QString()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size, QSizeF(1180, 800));

    root = nullptr;
    window.reset();
    // Removed after the first window is gone, so nothing from it can write the key again before
    // the secondary window is tried.
    Preferences::instance().remove(key);
    Global::setWindowId(3);
    makeView();
    window->resize(1300, 900);
    spinFor(300);
    // A scheduled save would still be waiting after 300 ms of a 1000 ms delay, so finding none
    // pending shows that window 3 never scheduled one.
    EXPECT_FALSE(root->geometrySavePending());
    EXPECT_FALSE(Preferences::instance().containsKey(key));
}

TEST_F(RootViewTest, TheCloseButtonNeverClosesTheWindowAndRunsTheCloseFlow)
{
    int closeRequests = 0;
    RootView::handleWindowClose = [&closeRequests]() -> QCoro::Task<void> {
        ++closeRequests;
        co_return;
    };
    makeView();
    // close() returns false when the close event is ignored. The request is counted without
    // handling further events, so the flow has started by the time close() returns.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closeRequests, 1);
}

} // namespace
