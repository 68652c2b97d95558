// The information panel against a real rclone daemon: a slowed copy is
// followed in the Transferring tab, cancelled from it and cleared; and the
// panel's tab rules.
#include "core/jobs/job_monitor_support.h"

#include "db/db_job_group_info.h"
#include "jobs/job_group_info.h"
#include "rc/api_call_log_store.h"
#include "settings/settings_controller.h"
#include "transfers/job_transfer_notifier.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/info_panel/info_view.h"
#include "ui/info_panel/info_view_log_tab.h"
#include "ui/info_panel/info_view_transfers_tab.h"

#include "support/rclone_daemon_fixture.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Answers every dialog the helpers open by pressing the button labelled
// `answer`, and counts them.
class DialogAnswerer {
public:
    // Keeps the presenter installed so far for the destructor to put back, so two of these objects
    // must be destroyed in the reverse order of their creation.
    DialogAnswerer()
        : _saved(DialogPresenter::present.function())
    {
        // The hook holds this object's address and reads `answer` at the moment a dialog is
        // presented, so a test sets `answer` before it triggers the dialog.
        DialogPresenter::present = [this](QDialog* dialog) {
            ++shown;
            const QString label = answer;
            // The press waits for the event loop, so the code presenting the dialog gets control
            // back first. With the dialog as context, Qt drops the call if the dialog is deleted
            // before then. The label is a copy: a later change of `answer` leaves this dialog's
            // reply alone.
            QTimer::singleShot(0, dialog, [dialog, label] {
                for (auto* button : dialog->findChildren<CustomFilledButton*>())
                    if (button->label() == label) {
                        button->click();
                        return;
                    }
                // Without a matching button the dialog is rejected, so it does not stay open with
                // nobody to answer it.
                dialog->reject();
            });
        };
    }
    ~DialogAnswerer() { DialogPresenter::present = _saved; }
    QString answer = QStringLiteral("Proceed");
    int shown = 0;

private:
    std::function<void(QDialog*)> _saved;
};

// Gives the test a daemon with a 2 MiB source file, and helpers that start a copy slow enough to
// be watched and cancelled.
class TransfersTabDaemonTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        QDir().mkpath(daemon.localRoot() + QStringLiteral("/src"));
        QFile file(daemon.localRoot() + QStringLiteral("/src/big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // At 64 KiB/s these 2,097,152 bytes take about 32 seconds, which leaves time to see the
        // copy running and cancel it. The file is closed, and so flushed, when it goes out of
        // scope here, before a copy can start.
        file.write(QByteArray(2 * 1024 * 1024, 'x'));
    }

    qint64 startSlowedCopy()
    {
        // The limit comes before the copy, which could otherwise end at full speed before the test
        // sees it running.
        EXPECT_TRUE(daemon.call("core/bwlimit", { { "rate", "64K" } }).ok());
        const auto answer = daemon.call("sync/copy", { { "srcFs", "local:src" }, { "dstFs", "mem:dst" }, { "_async", true } });
        EXPECT_TRUE(answer.ok()) << answer.body.dump();
        // With `_async` rclone answers with a job id and copies in the background. A reply without
        // an id gives -1, which the test's check for a positive id catches.
        return answer.body.value("jobid", qint64(-1));
    }

    // The remotes repeat those startSlowedCopy() sends, so that the registered group describes the
    // job the daemon runs. Change both together.
    static JobRegistration copyRegistration()
    {
        JobRegistration r;
        r.paths = { QStringLiteral("mem:dst") };
        r.jobGroupType = JobGroupType::copy;
        r.srcRemote = QStringLiteral("local:src");
        r.dstRemote = QStringLiteral("mem:dst");
        r.isDirectory = true;
        return r;
    }

    // Passes over child rows to find the job's own row, and returns -1 when there is none.
    // Positions can shift while the model updates, so the test looks the row up again after each
    // wait for a status.
    static int jobRowIndex(const JobTransferNotifier& model, qint64 jobId)
    {
        for (int i = 0; i < model.rowCount(); ++i)
            if (!model.rowAt(i).isChild && model.rowAt(i).jobId == jobId)
                return i;
        return -1;
    }

    RcloneDaemonFixture daemon;
};

} // namespace

TEST_F(TransfersTabDaemonTest, SlowedCopyRunsProceedCancelsItAndClearRemovesIt)
{
    auto timing = fastTiming();
    timing.cycle = std::chrono::milliseconds(200);
    timing.statusInterval = std::chrono::milliseconds(200);
    // The reset with the 200 ms intervals comes before the tab is built and before the job is
    // registered, so neither is tied to state from an earlier test.
    resetSingletons(timing);
    InfoViewTransfersTab tab(nullptr);
    tab.resize(1600, 400);
    tab.show();
    JobTransferNotifier& model = *tab.model();
    EXPECT_TRUE(tab.showsNoJobs());

    const qint64 jobId = startSlowedCopy();
    ASSERT_GT(jobId, 0);
    awaitTask(JobStatusNotifier::instance().addJobStatusFetch(jobId, copyRegistration()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int i = jobRowIndex(model, jobId);
        return i >= 0 && model.rowAt(i).statusInfo().status == TransferJobStatus::running;
    }, 20000));
    EXPECT_FALSE(tab.showsNoJobs());
    int row = jobRowIndex(model, jobId);
    EXPECT_EQ(model.data(model.index(row, JobTransferNotifier::statusColumn)).toString(), QStringLiteral("Running"));
    EXPECT_NE(model.data(model.index(row, JobTransferNotifier::percentageColumn)).toString(), QStringLiteral("100%"));
    // The row must arrive without a model reset, since a reset makes a Qt view drop its selection.
    EXPECT_EQ(model.resetCount(), 0);

    // "Cancel" in the dialog leaves the job running.
    DialogAnswerer dialogs;
    dialogs.answer = QStringLiteral("Cancel");
    tab.showTransferCancellationDialog(model.rowAt(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown == 1; }, 5000));
    QTest::qWait(300); // quiet period: a stop would reach rclone in this time
    // The default of true makes a reply without "finished" fail the check instead of passing as a
    // running job.
    EXPECT_FALSE(daemon.call("job/status", { { "jobid", jobId } }).body.value("finished", true));

    // "Proceed" stops it; the row says "Canceled" once rclone ended the job.
    dialogs.answer = QStringLiteral("Proceed");
    tab.showTransferCancellationDialog(model.rowAt(jobRowIndex(model, jobId)));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int i = jobRowIndex(model, jobId);
        return i >= 0 && model.rowAt(i).statusInfo().status == TransferJobStatus::canceled;
    }, 20000));
    // Both defaults below are the wrong answers, so a reply that lacks "finished" or "success"
    // fails too.
    const auto status = daemon.call("job/status", { { "jobid", jobId } }).body;
    EXPECT_TRUE(status.value("finished", false)) << status.dump();
    EXPECT_FALSE(status.value("success", true)) << status.dump();
    row = jobRowIndex(model, jobId);
    // Fewer bytes than the source file holds shows that the copy was cut short, not completed and
    // then relabelled.
    EXPECT_LT(model.rowAt(row).bytes, 2 * 1024 * 1024);
    EXPECT_EQ(model.data(model.index(row, JobTransferNotifier::statusColumn)).toString(), QStringLiteral("Canceled"));

    // The stopped job is saved; "Clear" asks, and only "Proceed" removes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return awaitTask(DbJobGroupInfo::getAll()).size() == 1; }, 10000));
    dialogs.answer = QStringLiteral("Cancel");
    tab.clearCompleted();
    // The count is never set back: the two cancellation dialogs made it 2, so the first "Clear"
    // prompt makes it 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown == 3; }, 5000));
    QTest::qWait(100); // quiet period: a removal would show in this time
    EXPECT_GE(jobRowIndex(model, jobId), 0);
    dialogs.answer = QStringLiteral("Proceed");
    tab.clearCompleted();
    // The row and the database record are awaited separately, because the row's disappearance
    // alone does not prove that the record is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobRowIndex(model, jobId) < 0; }, 5000));
    EXPECT_TRUE(tab.showsNoJobs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return awaitTask(DbJobGroupInfo::getAll()).isEmpty(); }, 10000));
}

TEST(InfoViewRulesTest, TabWidths)
{
    // With 4 tabs, 1400 and 2000 both give 200, so the width stops growing there. At 1400, 8 tabs
    // have 175 each to share and get 171.
    const struct {
        int width;
        int tabs;
        int expected;
    } cases[] = {
        { 700, 4, 50 }, { 1400, 4, 200 }, { 2000, 4, 200 }, { 1400, 8, 171 }, { 1000, 3, 102 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoView::tabWidth(c.width, c.tabs), c.expected) << c.width << " " << c.tabs;
    // The two calls pin the boundary: a width of 800 still hides the labels and 801 is the first
    // to show them.
    EXPECT_FALSE(InfoView::showsTabLabels(800));
    EXPECT_TRUE(InfoView::showsTabLabels(801));
}

TEST(InfoViewRulesTest, LogTabFollowsItsSettingAndTheSelectionFollowsThePosition)
{
    TempEnvironment environment;
    Preferences::resetInstance();
    SecureSharedPreferences::resetInstance();
    SettingsController::resetForTests();
    SettingsController& settings = SettingsController::instance();
    // Switched off before the view is built, so that it starts with three tabs and the log tab's
    // arrival can be seen.
    settings.updateShowJobStateLog(false);
    InfoView view({});
    view.resize(1500, 300);
    view.show();
    EXPECT_EQ(view.visibleTabLabels(), (QStringList { "Transferring", "Terminal", "Features" }));
    EXPECT_EQ(view.logTab(), nullptr);
    view.selectTab(2);
    EXPECT_EQ(view.selectedLabel(), QStringLiteral("Features"));
    view.selectTab(7); // outside the visible tabs: nothing
    EXPECT_EQ(view.selectedPosition(), 2);

    settings.updateShowJobStateLog(true);
    // Position 2 stays selected while the tabs change around it: "Log" now stands where "Features"
    // stood. Switching the setting off again gives "Features" back at the same position.
    EXPECT_EQ(view.selectedLabel(), QStringLiteral("Log"));
    ASSERT_NE(view.logTab(), nullptr);
    EXPECT_TRUE(view.logTab()->showsNoLogs());
    // No event loop runs between this call and the check, so the tab has to take up the new entry
    // synchronously.
    APICallLogNotifier::instance().add(QStringLiteral("WARNING"), QStringLiteral("Copy"), OperationStatus::failed,
                                       QStringLiteral("x"));
    EXPECT_FALSE(view.logTab()->showsNoLogs());
    view.clearJobStateLogs();
    EXPECT_TRUE(view.logTab()->showsNoLogs());

    settings.updateShowJobStateLog(false);
    EXPECT_EQ(view.logTab(), nullptr);
    EXPECT_EQ(view.selectedLabel(), QStringLiteral("Features"));
    // Drops the controller and the preferences made here, so that the next test does not inherit
    // this one's settings.
    SettingsController::resetForTests();
    Preferences::resetInstance();
}
