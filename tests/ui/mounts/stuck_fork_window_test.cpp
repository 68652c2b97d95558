// The stuck-process windows and the restart confirmation, shown offscreen
// through the dialog helpers' presenter and answered by pressing buttons.
#include "ui/mounts/stuck_fork_window.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "ui/components/dialogs.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/components/custom_buttons.h"
#include "ui/mounts/mount_queue_restart.h"

#include "support/temp_environment.h"
#include "support/dialog_recorder.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The static hooks of the restart code are replaced by lambdas that append a word to events, so a
// test can compare what happened, and in which order, as one list. The mounts, the transfer count
// and the restart result are members the lambdas read when called, which lets a test change them
// between two windows.
class StuckForkWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        page = new QWidget;
        page->resize(800, 600);
        page->show();
        // The presenter's main page is static and outlives the fixture, so the earlier function is
        // kept and put back in TearDown().
        savedMainPage = DialogPresenter::mainPage.function();
        DialogPresenter::mainPage = [this] { return page.data(); };

        ConnectionController::Hooks::probeVersion = [](ConnectionPtr, bool) -> QCoro::Task<bool> { co_return true; };
        controller = std::make_unique<ConnectionController>(&preferences, &secure);
        ConnectionController::setInstance(controller.get());
        QCoro::waitFor(controller->setInternalConnection(ConnectionInfo::embedded(5582, QStringLiteral("u"),
                                                                                  QStringLiteral("p"))));
        controller->setSelectedConnection(controller->internalConnection());
        // The key can be taken only after the selection above, since it is computed from the
        // selected connection.
        ownKey = ConnectionController::mountKeyFor(controller->selectedConnection().get());

        // Captures of a coroutine lambda live in the lambda object, not in the coroutine frame, so
        // a hook like this must not be replaced while its task is suspended.
        MountQueueRestartHooks::savedMounts = [this]() -> QCoro::Task<QList<SavedMountState>> { co_return mounts; };
        MountQueueRestartHooks::runningTransfers = [this] { return transfers; };
        MountQueueRestartHooks::clearMountQueue = [this] { events.append(QStringLiteral("clear queue")); };
        // The word is recorded before the result is given, so a failed restart also leaves
        // "restart" in events; what follows it shows how the failure was treated.
        MountQueueRestartHooks::proceedRestart = [this](QPointer<QWidget>) -> QCoro::Task<RcloneStartResponse> {
            events.append(QStringLiteral("restart"));
            co_return RcloneStartResponse { restartSucceeds, QString() };
        };
        StuckForkWindowHooks::enableCompatDnsMode = [this]() -> QCoro::Task<void> {
            events.append(QStringLiteral("compat on"));
            co_return;
        };
    }

    void TearDown() override
    {
        // The recorded dialogs are let go while the page still exists, and the controller is
        // unregistered below before its unique_ptr destroys it.
        dialogs.release();
        DialogPresenter::mainPage = savedMainPage;
        ConnectionController::setInstance(nullptr);
        ConnectionController::Hooks::probeVersion = [](ConnectionPtr record, bool countRefused) {
            return probeConnectionVersion(std::move(record), countRefused);
        };
        MountQueueRestartHooks::savedMounts = []() -> QCoro::Task<QList<SavedMountState>> {
            co_return QList<SavedMountState>();
        };
        MountQueueRestartHooks::clearMountQueue = [] {};
        delete page.data();
        // Delivers pending deleteLater() calls now, while the members those objects may use are
        // still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The one visible dialog once it is there (waits for the chain of dialogs).
    QDialog* openDialog()
    {
        // Exactly one visible dialog counts as found. With none or two, as may happen while one
        // closes and the next opens, the poll goes on for up to 3 seconds; after that the result
        // is null, so callers assert on it first.
        QDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            QList<QDialog*> open;
            for (const auto& d : dialogs.shown) {
                if (d && d->isVisible())
                    open.append(d);
            }
            found = open.size() == 1 ? open.first() : nullptr;
            return found != nullptr;
        }, 3000);
        return found;
    }

    bool noDialogOpen()
    {
        QTest::qWait(50); // quiet period: a dialog about to open would show in this time
        for (const auto& d : dialogs.shown) {
            if (d && d->isVisible())
                return false;
        }
        return true;
    }

    // Labels come in the order findChildren() walks the object tree, so comparing the list checks
    // the order of the buttons as well as their words.
    static QStringList buttonLabels(QDialog* d)
    {
        QStringList labels;
        for (auto* b : d->findChildren<CustomFilledButton*>())
            labels.append(b->label());
        return labels;
    }

    static QStringList texts(QDialog* d)
    {
        QStringList out;
        for (auto* label : d->findChildren<QLabel*>())
            out.append(label->text());
        return out;
    }

    // Presses the first button with this label. FAIL() leaves only this function, not the calling
    // test, so after a missing button the test runs on without the press.
    static void press(QDialog* d, const QString& label)
    {
        for (auto* b : d->findChildren<CustomFilledButton*>()) {
            if (b->label() == label) {
                b->click();
                return;
            }
        }
        FAIL() << "no button " << label.toStdString();
    }

    static bool logged(const QString& text)
    {
        for (const AppLogRecord& record : Global::appLogger().history()) {
            if (record.message.contains(text))
                return true;
        }
        return false;
    }

    // Declaration order matters: preferences takes its path from env, secure wraps preferences,
    // and the controller is given pointers to both. Members are destroyed in reverse, so the
    // controller goes before the stores it points to.
    TempEnvironment env;
    Preferences preferences { env.root() + QStringLiteral("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    std::unique_ptr<ConnectionController> controller;
    QString ownKey;
    QPointer<QWidget> page;
    DialogRecorder dialogs;
    std::function<QWidget*()> savedMainPage;
    QList<SavedMountState> mounts;
    int transfers = 0;
    bool restartSucceeds = true;
    QStringList events;
};

const QString kCompatWarning = QStringLiteral(
    "Compatible DNS mode will be turned on: names ending in .local and names only your VPN knows will not be found. "
    "You can turn it off in Settings.");

TEST_F(StuckForkWindowTest, TheCompatibleModeOfferTurnsTheModeOnBeforeTheConfirmedRestart)
{
    // Two entries carry the own key and two are mounted, but just the first is both, which agrees
    // with the 1 in the question below.
    mounts = { { ownKey, QStringLiteral("mounted") },
               { ownKey, QStringLiteral("configured") },
               { QStringLiteral("http://nas:5572_(linux)"), QStringLiteral("mounted") } };
    transfers = 1;
    ASSERT_TRUE(showStuckForkWindow(page, StuckForkWindow::offerCompatRestart));
    QDialog* offer = openDialog();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(texts(offer).contains(QStringLiteral("rclone cannot start new tasks")));
    EXPECT_EQ(buttonLabels(offer), (QStringList { QStringLiteral("Restart in Compatible DNS Mode"),
                                                  QStringLiteral("Restart Embedded Rclone"), QStringLiteral("Close") }));
    press(offer, QStringLiteral("Restart in Compatible DNS Mode"));

    QDialog* confirm = openDialog();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(texts(confirm).contains(QStringLiteral("Warning")));
    // QStringList::contains() compares whole label texts, not parts, so the question, both counts,
    // the empty line and the warning must match to the letter.
    EXPECT_TRUE(texts(confirm).contains(
        QStringLiteral("Restarting rclone stops everything it is doing: 1 other mounted drive will be unmounted, and 1 "
                       "running transfer will stop. Restart it now?\n\n")
        + kCompatWarning));
    EXPECT_EQ(buttonLabels(confirm), (QStringList { QStringLiteral("Proceed"), QStringLiteral("Cancel") }));
    // Choosing the mode in the first window must change nothing yet; the work starts with Proceed.
    EXPECT_TRUE(events.isEmpty());
    press(confirm, QStringLiteral("Proceed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 5000)) << events.join(u',').toStdString();

    // The list comparison fixes the order: the mode is on before the restart, and the queue is
    // cleared after it.
    EXPECT_EQ(events, (QStringList { QStringLiteral("compat on"), QStringLiteral("restart"), QStringLiteral("clear queue") }));
    EXPECT_TRUE(logged(QStringLiteral("mount queue: restarting rclone from the busy window (1 other mount(s), 1 "
                                      "transfer(s) running)")));
    EXPECT_TRUE(logged(QStringLiteral("stuck fork: turning compatible DNS mode on and restarting rclone")));
    EXPECT_TRUE(noDialogOpen());
}

// Both ways to the plain restart lead to the same question. A declined question leaves no event,
// and a restart that fails leaves "restart" without "clear queue".
TEST_F(StuckForkWindowTest, ThePlainRestartAndTheMountQueueNoticeAskFirstAndAFailedRestartKeepsTheQueueBusy)
{
    struct Case {
        bool fromBusyNotice;
        QString answer;
        bool restartSucceeds;
        QStringList events;
    };
    const QList<Case> cases {
        { false, QStringLiteral("Proceed"), true, { QStringLiteral("restart"), QStringLiteral("clear queue") } },
        { false, QStringLiteral("Cancel"), true, {} },
        { true, QStringLiteral("Proceed"), false, { QStringLiteral("restart") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + (c.fromBusyNotice ? " busy notice" : " stuck window"));
        // events still holds the words of the case before, as one fixture serves the whole loop.
        events.clear();
        restartSucceeds = c.restartSucceeds;
        if (c.fromBusyNotice) {
            showMountQueueBusyWithRestart(page, QStringLiteral("rclone is still busy"), QStringLiteral("Busy"));
            QDialog* notice = openDialog();
            ASSERT_TRUE(notice);
            EXPECT_EQ(buttonLabels(notice), (QStringList { QStringLiteral("Restart Embedded Rclone"), QStringLiteral("OK") }));
            press(notice, QStringLiteral("Restart Embedded Rclone"));
        } else {
            ASSERT_TRUE(showStuckForkWindow(page, StuckForkWindow::offerCompatRestart));
            QDialog* offer = openDialog();
            ASSERT_TRUE(offer);
            press(offer, QStringLiteral("Restart Embedded Rclone"));
        }
        QDialog* confirm = openDialog();
        ASSERT_TRUE(confirm);
        // Nothing mounted, nothing running: both zero forms, no extra warning.
        EXPECT_TRUE(texts(confirm).contains(QStringLiteral(
            "Restarting rclone stops everything it is doing: no other drive is mounted, and no transfer is running. "
            "Restart it now?")));
        press(confirm, c.answer);
        // For Cancel the expected list is empty, so 0 >= 0 ends this wait at once and the quiet
        // period below does the real check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= c.events.size(); }, 5000))
            << events.join(u',').toStdString();
        // Quiet period: nothing more follows.
        QTest::qWait(50);
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(noDialogOpen());
    }
    EXPECT_TRUE(logged(QStringLiteral("mount queue: restart of rclone declined")));
}

TEST_F(StuckForkWindowTest, TheAdviceForAForeignRcloneOnlyClosesAndOtherVerdictsShowNothing)
{
    ASSERT_TRUE(showStuckForkWindow(page, StuckForkWindow::externalAdvice));
    QDialog* advice = openDialog();
    ASSERT_TRUE(advice);
    EXPECT_EQ(buttonLabels(advice), QStringList { QStringLiteral("Close") });
    bool saysNotOurs = false;
    for (const QString& text : texts(advice))
        saysNotOurs = saysNotOurs || text.contains(QStringLiteral("This rclone was not started by Cirrodesk"));
    EXPECT_TRUE(saysNotOurs);
    press(advice, QStringLiteral("Close"));
    EXPECT_TRUE(noDialogOpen());
    EXPECT_TRUE(events.isEmpty());

    // The recorder's list may also hold dialogs that are no longer visible, so its size is
    // compared with the one before, not with zero.
    const int before = dialogs.shown.size();
    // These calls answer false and record no dialog, so a caller can tell from the result that
    // nothing was shown.
    EXPECT_FALSE(showStuckForkWindow(page, StuckForkWindow::none));
    EXPECT_FALSE(showStuckForkWindow(page, StuckForkWindow::busyRestart));
    EXPECT_FALSE(showStuckForkWindow(QPointer<QWidget>(), StuckForkWindow::offerCompatRestart)); // the view is gone
    EXPECT_EQ(dialogs.shown.size(), before);
}

} // namespace
