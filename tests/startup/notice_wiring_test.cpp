// With the production wiring, the notices that core raises about transfers
// and the daemon open their dialogs over the main page, one of a kind at a
// time, and none before the main page exists; a secondary window's alert is
// shown over its page and is awaited until it is closed.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "ipc/comm_client.h"
#include "jobs/core_stats_notifier.h"
#include "rc/api_transport.h"
#include "settings/settings_controller.h"

#include "support/dialog_recorder.h"

#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;

namespace {

// Raises each notice through its core entry point and checks the dialog that the wiring opens for
// it. The fixture installs the wiring, then points the presenter at a page that stays null until a
// test opens it, while a recorder keeps the dialogs shown. The parameterized test takes every case
// through the same steps: no page, first notice, repeat while open, and again after closing. Two
// further tests cover the button that stores a setting and an alert awaited by a coroutine.
struct NoticeCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    // A callable rather than a finished result, because the test raises the same notice several
    // times at moments it chooses.
    std::function<void()> raise;
    QString expectedText;
};

class NoticeWiringTest : public ::testing::TestWithParam<NoticeCase> {
protected:
    void SetUp() override
    {
        installServiceWiring(&window, nullptr);
        // Reads the pointer at each call, so a page opened later is picked up without setting the
        // hook again. It must follow the wiring to stay in force.
        DialogPresenter::mainPage = [this] { return page.data(); };
    }
    void TearDown() override
    {
        recorder.release();
        test::DialogRecorder::closeAll();
        // Comes after the dialogs are closed, since the page is their parent and deleting it would
        // delete them too. Deleting null is harmless when no page was opened.
        delete page.data();
    }

    void openMainPage()
    {
        page = new QWidget;
        page->resize(900, 600);
        page->show();
    }
    int openDialogs() const
    {
        int count = 0;
        // The list keeps entries for dialogs that are gone; their QPointer is then null and counts
        // as 0, as does a dialog that is merely hidden.
        for (const QPointer<QDialog>& dialog : recorder.shown)
            count += dialog && dialog->isVisible() ? 1 : 0;
        return count;
    }

    // Declared first, so the services are built before the other members and destroyed after them.
    AppServices services;
    QMainWindow window;
    QPointer<QWidget> page;
    test::DialogRecorder recorder;
};

TEST_P(NoticeWiringTest, OpensOverTheMainPageOnceAtATime)
{
    const NoticeCase& notice = GetParam();
    // Before the main page exists the request is dropped.
    notice.raise();
    // Lets queued work run, so a dialog opened with a delay would also be noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.shown.isEmpty());

    openMainPage();
    notice.raise();
    QCoreApplication::processEvents();
    // Must stop the test on failure, because first() on an empty list is invalid.
    ASSERT_EQ(recorder.shown.size(), 1);
    QDialog* dialog = recorder.shown.first();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), page.data());
    EXPECT_TRUE(recorder.shownTexts.first().contains(notice.expectedText)) << recorder.shownTexts.first().toStdString();

    // A second failure while it is open adds no second dialog.
    notice.raise();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(openDialogs(), 1);

    // Once closed, the next failure shows it again.
    dialog->close();
    // Deferred deletes are not delivered by processEvents() outside a running event loop, so they
    // are sent explicitly before the notice is raised again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    notice.raise();
    QCoreApplication::processEvents();
    // The count is cumulative: one for the first dialog, none for the repeat while it was open,
    // one for the reopening.
    EXPECT_EQ(recorder.shown.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeWiringTest,
    ::testing::Values(
        NoticeCase { "JobError",
                     [] { CoreStatsNotifier::showNetworkErrorDialog(QStringLiteral("Network Error"), CoreStatsNotifier::jobErrorText(7)); },
                     QStringLiteral("Job 7 encountered error(s). Please check the logs.") },
        NoticeCase { "JobCanceled",
                     [] { CoreStatsNotifier::showNetworkErrorDialog(QStringLiteral("Job Canceled"), QStringLiteral("Job 8 was canceled by user")); },
                     QStringLiteral("Job 8 was canceled by user") },
        NoticeCase { "DriveUploadLimit",
                     [] { CoreStatsNotifier::showDriveUploadLimitDialog(9, QStringLiteral("userRateLimitExceeded: User rate limit exceeded")); },
                     QStringLiteral("Job 9 reached Google Drive's daily upload limit") },
        NoticeCase { "DropboxDotFile",
                     [] { CoreStatsNotifier::showDropboxDotFileDialog(QStringLiteral("upload disallowed: .DS_Store")); },
                     QStringLiteral("Error: upload disallowed: .DS_Store") },
        NoticeCase { "TooManyOpenFiles",
                     [] { API::handleTooManyOpenFiles(QStringLiteral("coreStatsJob"), QStringLiteral("open /x: Too many open files")); },
                     // The notice names the system it runs on.
                     QStringLiteral("You can fix this by increasing the Linux file handle limit.") }),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

TEST_F(NoticeWiringTest, ExcludingDotFilesIsStoredAndSilencesTheDropboxNotice)
{
    openMainPage();
    CoreStatsNotifier::showDropboxDotFileDialog(QStringLiteral("upload disallowed: .hidden"));
    QAbstractButton* exclude = recorder.buttonOfLast(QStringLiteral("Exclude dot-files"));
    ASSERT_NE(exclude, nullptr);
    exclude->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SettingsController::instance().state().dropboxExcludeDotFiles());

    CoreStatsNotifier::showDropboxDotFileDialog(QStringLiteral("upload disallowed: .hidden"));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.shown.size(), 1);
    // The controller is shared by the process; left at true, the setting would silence the
    // dot-file notice for later tests too.
    SettingsController::instance().updateDropboxExcludeDotFiles(false);
}

TEST_F(NoticeWiringTest, TheLostMainWindowAlertIsShownAndAwaitedUntilClosed)
{
    openMainPage();
    bool closed = false;
    // The flag is passed as a reference parameter, not captured, because the lambda object is gone
    // after this statement while the coroutine is still suspended. The reference stays valid as
    // long as the local variable it names.
    auto alert = [](bool& done) -> QCoro::Task<void> {
        co_await CommClient::showAlertDialog(QStringLiteral("Error"),
                                             QStringLiteral("Failed to connect to the main window. Please restart the application."),
                                             QStringLiteral("OK"));
        done = true;
    }(closed);
    // Checked without processing events first: the task starts running when called, so the dialog
    // must already be open when the call returns.
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown.first()->parentWidget(), page.data());
    EXPECT_TRUE(recorder.anyContains(QStringLiteral("Failed to connect to the main window. Please restart the application.")));
    EXPECT_TRUE(recorder.anyContains(QStringLiteral("Error")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed) << "completes only once the person closed the alert";

    QAbstractButton* ok = recorder.buttonOfLast(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    // The coroutine may resume only after further event loop turns, so this waits up to 5000 ms
    // and returns as soon as the flag is set.
    EXPECT_TRUE(QTest::qWaitFor([&closed] { return closed; }, 5000));
}

} // namespace
