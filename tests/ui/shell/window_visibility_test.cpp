// Closing the main window: hiding to the tray with the one-time notice, or
// quitting through the quit sequence when the setting says so.

#include "lifecycle/window_visibility.h"

#include "lifecycle/app_lock.h"
#include "jobs/core_stats_notifier.h"
#include "lifecycle/quit_flow.h"
#include "base/global.h"
#include "platform/app_window.h"
#include "ui/components/dialogs.h"
#include "ui/components/widget_prompts.h"
#include "ui/shell/widget_app_window.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/components/custom_buttons.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives a close of the main window through to its outcome with scripted surroundings. The fixture
// replaces tray set-up, the count of secondary windows and the process exit with hooks that work
// on its own members, then hands the window to WindowVisibility. A close consults the preferences
// and may open a dialog, which the presenter hook records, shows and answers with a queued click.
// The outcome arrives through the event loop, so the tests wait for it. The hooks capture the
// fixture, so TearDown has to detach them before it is destroyed.
class WindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetPrompts::install();
        WidgetAppWindow::install();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        AppLock::resetForTests();
        AppQuitFlow::resetForTests();
        FinalExit::resetForTests();
        CoreStatsNotifier::resetForTests();
        Global::setWindowId(0);
        // No window server in these tests: the count of secondary windows is scripted.
        Global::commServerClientCount = [this] { return secondaryWindows; };
        WindowVisibility::setupTray = [this] { ++traySetups; };
        // Finishes at once, so the quit sequence can go on to the exit with no daemon running.
        FinalExit::stopDaemon = []() -> QCoro::Task<void> { co_return; };
        // Records the exit code in place of ending the process, which would take the test run with
        // it.
        FinalExit::exitProcess = [this](int code) { exits.append(code); };
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            dialogs.append(dialog);
            QStringList texts;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts.append(label->text());
            dialogTexts.append(texts.join(u'\n'));
            dialog->show();
            // The click is queued so that it comes after the presenter has returned to its caller.
            // With the dialog as context, the call is dropped if the dialog is destroyed first.
            // The answer is read at the click, so it must stay set until then.
            if (answer)
                QMetaObject::invokeMethod(dialog, [this, dialog] { press(dialog, *answer); }, Qt::QueuedConnection);
        };
        window = std::make_unique<QWidget>();
        // The window has to be visible first, or a later hide could not be told from a window
        // never shown.
        window->show();
        WindowVisibility::install(window.get(), nullptr);
    }

    void TearDown() override
    {
        DialogPresenter::present = savedPresent;
        WindowVisibility::setupTray = [] {};
        // The window is unregistered before it is destroyed below, so that no pointer to a dead
        // widget is left registered.
        AppWindow::setWindow(nullptr);
        AppWindow::setBackend(nullptr);
        UserPrompts::install(nullptr);
        window.reset();
        AppLock::resetForTests();
        AppQuitFlow::resetForTests();
        FinalExit::resetForTests();
        Global::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    // Clicks the first button whose label matches exactly. Without a match it records a failure
    // and returns, leaving the dialog open.
    static void press(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
            if (button->label() == label) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    // An index without a dialog gives an empty string, so a missing dialog fails the text check
    // without an out-of-range access.
    QString dialogText(int index) const { return dialogTexts.value(index); }

    // The close button, as the window manager sends it; the caller waits for
    // what the close leads to.
    void clickClose() { window->close(); }

    TempEnvironment env;
    std::unique_ptr<QWidget> window;
    std::function<void(QDialog*)> savedPresent;
    // Guarded pointers turn null when a dialog is deleted, so a test can still ask about one that
    // is gone.
    QList<QPointer<QDialog>> dialogs;
    // What each dialog said when it was shown.
    QStringList dialogTexts;
    // Label of the button to press in each dialog; empty leaves the dialog open and unanswered.
    std::optional<QString> answer;
    int secondaryWindows = 0;
    int traySetups = 0;
    QList<int> exits;
};

TEST_F(WindowCloseTest, FirstCloseHidesToTheTrayWithTheNoticeAndLaterClosesAreSilent)
{
    answer = QStringLiteral("OK");
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogText(0).contains(QStringLiteral("App Running in Background")));
    EXPECT_TRUE(dialogText(0).contains(QStringLiteral("use the 'Exit' option in the tray menu")));
    EXPECT_EQ(Preferences::instance().getBool(WindowVisibility::kTrayAlreadyWarnedKey), true);
    EXPECT_EQ(traySetups, 1);
    EXPECT_TRUE(exits.isEmpty());

    window->show();
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(dialogs.size(), 1);
    // The tray is set up again on the second hide, while the number of dialogs stays at one.
    EXPECT_EQ(traySetups, 2);
}

TEST_F(WindowCloseTest, WithASecondaryWindowOpenTheWindowHidesWithoutTheNotice)
{
    secondaryWindows = 1;
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(dialogs.isEmpty());
    // The key stays unset, not stored as false: a notice that was not shown must not count as
    // given.
    EXPECT_FALSE(Preferences::instance().getBool(WindowVisibility::kTrayAlreadyWarnedKey).has_value());
}

TEST_F(WindowCloseTest, QuitOnCloseAsksOnlyWhenOtherWindowsAreOpenAndQuitsThroughTheQuitSequence)
{
    // An ASSERT, because without the stored setting the rest would test hiding to the tray.
    ASSERT_TRUE(Preferences::instance().setBool(WindowVisibility::kQuitOnCloseKey, true));

    // Another window is open: the user is asked, and Cancel keeps everything.
    secondaryWindows = 1;
    answer = QStringLiteral("Cancel");
    clickClose();
    // A dialog counts as closed when it has been deleted or is merely hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 1 && (!dialogs[0] || !dialogs[0]->isVisible()); }, 5000));
    QTest::qWait(50); // quiet period: a hide or an exit would follow in this time
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(exits.isEmpty());

    // Alone: the application ends at once, without a question.
    secondaryWindows = 0;
    // With no answer set, an unexpected question would stay open and the wait for the exit would
    // run out.
    answer.reset();
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.isEmpty(); }, 5000));
    // The one dialog is the cancelled question from the first part; closing alone added none.
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(AppQuitFlow::instance().exiting() || FinalExit::started());
}

} // namespace
