// The batch dry-run dialog: progress and Cancel while the run goes on, the
// header, badge, Copy and Close afterwards, and a picture of a finished run.
#include "ui/batch/batch_dry_run_dialog.h"

#include "support/text.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

BatchStep dialogStepOf(const QString& id, BatchStepType type, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.parameters = std::move(parameters);
    return step;
}

bool dialogFinished(BatchDryRunDialog& dialog)
{
    return QTest::qWaitFor([&dialog] { return dialog.engine().endTime().has_value(); }, 30000);
}

} // namespace

TEST(BatchDryRunDialog, CancelDuringTheThirdOfFiveStepsReportsTwoChecked)
{
    QList<BatchStep> steps;
    for (int i = 0; i < 5; ++i)
        steps.append(dialogStepOf(QString::number(i), BatchStepType::sleep, {}));
    BatchDryRunDialog dialog(s("Nightly"), steps);
    QObject::connect(&dialog.engine(), &BatchDryRun::stepStarted, &dialog, [&dialog](int index) {
        if (index == 2) {
            EXPECT_TRUE(dialog.cancelButton()->isVisible());
            EXPECT_FALSE(dialog.closeButton()->isEnabled());
            EXPECT_FALSE(dialog.copyButton()->isVisible());
            EXPECT_EQ(dialog.statusLine()->text(), s("Running step 3 of 5..."));
            dialog.cancelButton()->click();
        }
    });
    dialog.show();
    ASSERT_TRUE(dialogFinished(dialog));
    EXPECT_TRUE(dialog.statusLine()->text().startsWith(s("Cancelled — 2 of 5 steps checked (")))
        << dialog.statusLine()->text().toStdString();
    EXPECT_TRUE(dialog.badge()->text().contains(s("Cancelled — 3 of 5 steps not checked")));
    EXPECT_TRUE(dialog.closeButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isVisible());
}

TEST(BatchDryRunDialog, FinishedRunShowsCountsBadgeDetailsAndCopies)
{
    BatchDryRunDialog dialog(
        s("Photos backup"),
        { dialogStepOf(s("a"), BatchStepType::mkdir, { { s("remote"), s("mem") }, { s("path"), s("Photos/2024") } }),
          dialogStepOf(s("b"), BatchStepType::rename,
                       { { s("src_remote"), s("mem") }, { s("src_path"), s("old") }, { s("dst_remote"), s("mem") },
                         { s("dst_path"), s("a/b/{{a.file_count}}.txt") } }),
          dialogStepOf(s("c"), BatchStepType::rmdirs, { { s("error_policy"), s("skip") } }),
          dialogStepOf(s("d"), BatchStepType::sleep, { { s("sleep_seconds"), s("30") } }) });
    dialog.resize(800, 560);
    dialog.show();
    ASSERT_TRUE(dialogFinished(dialog));
    QTest::qWait(50);
    EXPECT_TRUE(dialog.statusLine()->text().startsWith(s("2 passed · 1 warnings · 1 failed (")))
        << dialog.statusLine()->text().toStdString();
    EXPECT_TRUE(dialog.badge()->text().contains(s("1 step(s) failed")));
    EXPECT_EQ(dialog.stepList()->count(), 4);

    // Step 2 is selected by a click and shows its details.
    dialog.stepList()->itemClicked(dialog.stepList()->item(1));
    ASSERT_NE(dialog.detailText(), nullptr);
    EXPECT_TRUE(dialog.detailText()->toPlainText().contains(s("{{a.file_count}}")));

    dialog.copyResults();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(s("═══ Step 1: Create Folder ═══\nStatus: success\n")));

    dialog.stepList()->itemClicked(dialog.stepList()->item(0));
    QTest::qWait(100);
    const QString shot = qEnvironmentVariable("CIRRODESK_BATCH_DRY_RUN_SHOT");
    if (!shot.isEmpty()) {
        EXPECT_TRUE(dialog.grab().save(shot));
    }

    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(75000)), s("1m 15s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(3600000)), s("60m 0s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(5900)), s("5s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(900)), s("< 1s"));
}

} // namespace cirrodesk::test
