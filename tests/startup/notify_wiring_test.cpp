// A pick of a job-completed desktop notice opens the details of the stored
// run its payload names, read from a real job database.
#include "core/jobs/job_monitor_support.h"
#include "support/text.h"

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "startup/notify_wiring.h"
#include "ui/components/dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class NotifyWiringTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
    }
    void TearDown() override
    {
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QPointer<QDialog>& dialog : presented) {
            if (!dialog)
                continue;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts.append(label->text());
        }
        return texts;
    }

    QList<QPointer<QDialog>> presented;
};

TEST_F(NotifyWiringTest, APickedNoticeOpensTheStoredRunItNames)
{
    DbJobGroupInfo run;
    run.jobGroupIdString = s("job/7");
    run.sessionId = s("run-1");
    run.jobGroupType = s("Copy");
    run.startTime = s("2025-01-31T13:45:00Z");
    run.transfers = qint64(1);
    DbTransferredItem item;
    item.name = s("photo.jpg");
    item.size = qint64(10);
    item.checked = false;
    item.started_at = s("2025-01-31T13:45:07Z");
    awaitTask(DbJobGroupInfo::saveWithItems(run, { item }));

    // A click on the notice itself, or another action, opens nothing.
    awaitTask(openSyncNotificationDetails({ QString(), QString(), s("job/7@run-1") }));
    awaitTask(openSyncNotificationDetails({ s("other"), QString(), s("job/7@run-1") }));
    EXPECT_TRUE(presented.isEmpty());

    awaitTask(openSyncNotificationDetails({ s("syncDetails"), QString(), s("job/7@run-1") }));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(shownTexts().contains(s("Changed Items (1)"))) << shownTexts().join(u'|').toStdString();

    // A payload without its run id finds no stored run.
    awaitTask(openSyncNotificationDetails({ s("syncDetails"), QString(), s("job/7") }));
    ASSERT_EQ(presented.size(), 2);
    EXPECT_TRUE(shownTexts().contains(s("Job group information not found")));
}

} // namespace
