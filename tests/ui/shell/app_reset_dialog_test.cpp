// Reset App in the app-lock dialog: the confirmation's text for the window
// and the rclone.conf at hand, and what the user is told when the reset does
// not happen.
#include "ui/shell/app_lock_dialog.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_reset.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"

#include "support/temp_environment.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// Drives the Reset button of a real password dialog while the two steps behind it are replaced:
// the confirmation records its text and gives a set answer, and the reset counts its calls and
// fails on request. What the user is then told is read from the labels of the presented message
// dialogs.
class AppResetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        Global::resetForTests();
        Global::setWindowId(0);
        savedPresent = DialogPresenter::present.function();
        // The lock dialog is shown directly and not through this hook, so the list holds only the
        // dialogs that the code under test puts up.
        DialogPresenter::present = [this](QDialog* dialog) {
            shown.append(dialog);
            dialog->show();
        };
        // The message is taken by value, so the coroutine has its own copy for as long as it runs.
        // The answer is read at each call, and a test can change it between presses.
        AppLockPasswordDialog::confirmReset = [this](QString message) -> QCoro::Task<bool> {
            confirmations.append(message);
            co_return confirmAnswer;
        };
        AppLock::resetApp = [this]() -> QCoro::Task<void> {
            ++resets;
            // Keeps the reset pending long enough for the test to see the busy state and try a
            // second press. The call is counted before this wait, so a second reset would show at
            // once.
            co_await QCoro::sleepFor(300ms);
            if (resetError == 1)
                throw AppResetUnavailable();
            if (resetError == 2)
                throw std::runtime_error("boom");
        };
        lockDialog = new AppLockPasswordDialog();
        lockDialog->show();
    }

    void TearDown() override
    {
        // The pointer is null if the dialog has already gone, and the delete then does nothing.
        delete lockDialog.data();
        for (const QPointer<QDialog>& dialog : std::as_const(shown))
            delete dialog.data();
        DialogPresenter::present = savedPresent;
        Global::resetForTests();
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
    }

    // The texts of the message dialogs shown so far.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QPointer<QDialog>& dialog : shown) {
            if (!dialog)
                continue;
            // Searches the whole tree of child widgets, so a label is found however deep the
            // layout puts it.
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                texts.append(label->text());
        }
        return texts;
    }

    // Also used while a reset is running: clicking a disabled button has no effect, and the tests
    // rely on that.
    void pressReset()
    {
        lockDialog->resetButton()->click();
    }

    test::TempEnvironment env;
    std::function<void(QDialog*)> savedPresent;
    QList<QPointer<QDialog>> shown;
    QPointer<AppLockPasswordDialog> lockDialog;
    QStringList confirmations;
    bool confirmAnswer = true;
    int resets = 0;
    // Chooses how the replaced reset ends: 0 returns normally, 1 throws AppResetUnavailable, 2
    // throws a runtime_error with the text "boom".
    int resetError = 0;
};

TEST_F(AppResetDialogTest, TheConfirmationNamesEveryWindowInASecondaryWindowAndTheEncryptedConfigsPassword)
{
    const AppLocalizations& t = textsOf();
    const QString plain = QDir(env.home()).filePath(QStringLiteral("plain.conf"));
    const QString encrypted = QDir(env.home()).filePath(QStringLiteral("encrypted.conf"));
    // The encrypted file has a comment line above its marker, so looking at the first line alone
    // would take it for a plain one.
    for (const auto& [path, body] : { std::pair { plain, QByteArray("[mem]\ntype = memory\n") },
                                      std::pair { encrypted, QByteArray("# comment\nRCLONE_ENCRYPT_V0:\nabc\n") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    struct Case {
        const char* name;
        int windowId;
        QString config;
        QString expected;
    };
    const QString gap = QStringLiteral("\n\n");
    // The notes are independent and keep a fixed order: the one about closing all windows comes
    // before the one about the encrypted config. Having no config file gives the same text as a
    // plain one.
    const Case cases[] = {
        { "main window, plain", 0, plain, t.resetAppMessage() },
        { "main window, no file", 0, QString(), t.resetAppMessage() },
        { "secondary window, plain", 3, plain, t.resetAppMessage() + gap + t.resetAppClosesAllWindows() },
        { "main window, encrypted", 0, encrypted, t.resetAppMessage() + gap + t.resetAppEncryptedConfigNote() },
        { "secondary window, encrypted", 3, encrypted,
          t.resetAppMessage() + gap + t.resetAppClosesAllWindows() + gap + t.resetAppEncryptedConfigNote() },
    };
    // Refusing each time keeps the reset from starting, so one dialog serves all five cases.
    confirmAnswer = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        confirmations.clear();
        // The window and the config change after the dialog was built, so the text has to be put
        // together at the press and not in the constructor.
        Global::setWindowId(c.windowId);
        SettingsController::instance().updateLocalRcloneConfigLocation(c.config);
        pressReset();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !confirmations.isEmpty(); }, 5000));
        EXPECT_EQ(confirmations, QStringList { c.expected });
        // Cancelled: nothing is reset and the dialog is usable again.
        EXPECT_EQ(resets, 0);
        EXPECT_TRUE(lockDialog->resetButton()->isEnabled());
    }
}

TEST_F(AppResetDialogTest, AResetThatDidNotHappenIsToldAndTheButtonsWorkAgain)
{
    const AppLocalizations& t = textsOf();
    struct Case {
        const char* name;
        int error;
        QString text;
    };
    const Case cases[] = {
        { "the main window did not take it over", 1, t.resetAppMainWindowUnavailable() },
        { "the reset failed", 2, t.resetAppFailedMessage() },
    };
    int expectedResets = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetError = c.error;
        pressReset();
        // The button leads through the confirmation first, so the busy state is waited for; it
        // then lasts for the 300 ms of the replaced reset.
        ASSERT_TRUE(QTest::qWaitFor([this] { return lockDialog->isBusy(); }, 5000));
        // Busy: all three buttons are off, and a second press starts nothing.
        EXPECT_FALSE(lockDialog->resetButton()->isEnabled());
        EXPECT_FALSE(lockDialog->exitButton()->isEnabled());
        EXPECT_FALSE(lockDialog->unlockButton()->isEnabled());
        pressReset();
        ++expectedResets;
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains(c.text); }, 5000));
        // One more than in the previous case, although the button was pressed twice: 1 after the
        // first case, 2 after the second.
        EXPECT_EQ(resets, expectedResets);
        EXPECT_FALSE(lockDialog->isBusy());
        EXPECT_TRUE(lockDialog->resetButton()->isEnabled());
        EXPECT_TRUE(lockDialog->unlockButton()->isEnabled());
        // The messages of this case are removed, so that the next one cannot be satisfied by a
        // text still on screen.
        for (const QPointer<QDialog>& dialog : std::as_const(shown))
            delete dialog.data();
        shown.clear();
    }
    // The reason given by the exception belongs in the log, while the user reads only the general
    // failure text. The log is searched once both cases are through.
    bool loggedFailure = false;
    for (const AppLogRecord& record : Global::appLogger().history())
        loggedFailure = loggedFailure || record.message.contains(QStringLiteral("Failed to reset app lock data: boom"));
    EXPECT_TRUE(loggedFailure);
}

} // namespace
