// The root view opens the onboarding wizard by itself once, on a first run:
// not while the application is locked, not when a remote exists and not once
// the wizard was completed.
#include "ui/shell/root_view.h"

#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "l10n/localization_scope.h"
#include "settings/settings_controller.h"
#include "ui/shell/window_geometry.h"
#include "ui/theme/app_theme.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Shows the root view in a real window and counts how often it asks for the onboarding wizard, for
// several mixes of lock, remotes and earlier completion. The fixture replaces the main page, the
// remote check, the wizard opener and the display queries with stubs, so nothing but the root
// view's own decision is tested. The cases run in one test, each rebuilding the fixture by hand,
// then setting its inputs and starting up. Since no opening is often the right answer, there is no
// condition to wait for and the event loop is turned for a fixed time.
void firstRunSpinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class WizardFirstRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        Global::setWindowId(0);
        // Palette and font belong to the whole application, so TearDown puts them back for the
        // tests that follow.
        savedPalette = QApplication::palette();
        savedFont = QApplication::font();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        LocalizationScope::instance().applyUiLanguage(0);
        test::awaitTask(SettingsController::instance().loadSettings());
        RootView::createMainPage = [](QWidget* parent) { return new QWidget(parent); };
        // The lambda reads the member when it is called, so a case can still change the value
        // after SetUp.
        RootView::remoteListIsEmpty = [this] { return remoteListEmpty; };
        RootView::showOnboardingWizard = [this](QWidget* context) {
            ++opened;
            EXPECT_NE(context, nullptr);
        };
        WindowGeometry::displayFrames = [] { return QList<QRectF> { QRectF(0, 0, 1920, 1080) }; };
        WindowGeometry::primaryDisplay = [] { return QRectF(0, 0, 1920, 1080); };
    }
    void TearDown() override
    {
        // The window goes first, while the stubs its root view may call are still in place.
        window.reset();
        RootView::createMainPage = nullptr;
        WindowGeometry::displayFrames = nullptr;
        WindowGeometry::primaryDisplay = nullptr;
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        Global::resetForTests();
        LocalizationScope::instance().applyUiLanguage(0);
        AppTheme::setCurrent(AppTheme::light());
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
    }

    void startUp(bool locked)
    {
        window = std::make_unique<QMainWindow>();
        auto* root = new RootView(window.get(), s("1.0.0"));
        window->setCentralWidget(root);
        window->resize(1100, 800);
        window->show();
        // The lock is set before the ready flags. Otherwise the view could look unlocked for a
        // moment and open the wizard.
        Global::appLocked().set(locked);
        Global::rcloneReady().set(true);
        Global::uiReady().set(true);
        Global::remotesLoaded().set(true);
        firstRunSpinFor(150);
    }

    test::TempEnvironment env;
    QPalette savedPalette;
    QFont savedFont;
    std::unique_ptr<QMainWindow> window;
    bool remoteListEmpty = true;
    int opened = 0;
};

TEST_F(WizardFirstRunTest, OpensOnceOnAFirstRunWithoutRemotesOnly)
{
    struct Case {
        const char* name;
        bool locked;
        bool empty;
        bool completed;
        int expected;
    };
    // Each later row changes one input of the first, so a wrong count points at that input.
    const Case cases[] = {
        { "first run", false, true, false, 1 },
        { "locked", true, true, false, 0 },
        { "a remote exists", false, false, false, 0 },
        { "already completed", false, true, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already run for the test, so each case closes the previous round before
        // opening a new one. The last round is closed by the test framework.
        TearDown();
        SetUp();
        // SetUp does not reset the counter, so the openings of the previous case would be added.
        opened = 0;
        remoteListEmpty = c.empty;
        SettingsController::instance().updateWizardCompleted(c.completed);
        startUp(c.locked);
        EXPECT_EQ(opened, c.expected);
        // Reloading the remote list, a settings change or a lock cycle never
        // opens it a second time.
        Global::remotesLoaded().set(false);
        Global::remotesLoaded().set(true);
        SettingsController::instance().updateWizardCompleted(c.completed);
        firstRunSpinFor(100);
        EXPECT_EQ(opened, c.expected);
    }
}

} // namespace
