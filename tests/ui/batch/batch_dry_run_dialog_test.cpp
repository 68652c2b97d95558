// The batch dry-run dialog: progress and Cancel while the run goes on, the
// header, badge, Copy and Close afterwards, a check step's difference chip
// and the content height that follows the selected step, and a picture of a
// finished run.
#include "ui/batch/batch_dry_run_dialog.h"

#include "batch/batch_check.h"

#include "support/api_test_fixture.h"
#include "support/fake_http_server.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVariantAnimation>

#include <algorithm>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Sets no order: these tests count on the steps' places in the list.
BatchStep dialogStepOf(const QString& id, BatchStepType type, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.parameters = std::move(parameters);
    return step;
}

// Gives false if the engine has no end time after 30 seconds. True speaks for the engine alone:
// labels and the step list may be filled a little later, so a test that reads them may have to
// wait again.
bool dialogFinished(BatchDryRunDialog& dialog)
{
    return QTest::qWaitFor([&dialog] { return dialog.engine().endTime().has_value(); }, 30000);
}

} // namespace

// Cancels from inside the engine's own signal, which fixes the moment exactly: two steps have
// their results and the third has just begun. Pressing the button after a fixed time could hit
// another step.
TEST(BatchDryRunDialog, CancelDuringTheThirdOfFiveStepsReportsTwoChecked)
{
    QList<BatchStep> steps;
    for (int i = 0; i < 5; ++i)
        steps.append(dialogStepOf(QString::number(i), BatchStepType::sleep, {}));
    BatchDryRunDialog dialog(s("Nightly"), steps);
    // Connected before the dialog is shown, so that no step's start is missed. The index counts
    // from 0, hence index 2 goes with "step 3 of 5" in the status line.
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
    // The text is compared up to the bracket, since the duration behind it varies from run to run.
    EXPECT_TRUE(dialog.statusLine()->text().startsWith(s("Cancelled — 2 of 5 steps checked (")))
        << dialog.statusLine()->text().toStdString();
    // The interrupted step counts as not checked: 5 steps less the 2 with a result leaves 3.
    EXPECT_TRUE(dialog.badge()->text().contains(s("Cancelled — 3 of 5 steps not checked")));
    EXPECT_TRUE(dialog.closeButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isVisible());
}

TEST(BatchDryRunDialog, FinishedRunShowsCountsBadgeDetailsAndCopies)
{
    // Four steps chosen to end differently: two pass, one warns and one fails, which the status
    // line must add up. The rename's target holds a placeholder for a value of step a, and the
    // details must still name it.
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
    // The summary is published after the engine's end; wait for it rather than for a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&dialog] {
        return dialog.statusLine()->text().startsWith(s("2 passed · 1 warnings · 1 failed ("));
    }, 5000)) << dialog.statusLine()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.badge()->text().contains(s("1 step(s) failed")); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.stepList()->count() == 4; }, 5000));

    // The rows read out their steps' names and summaries, which the tiles painted over them show.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(dialog.stepList());
    // Fatal, because the pointer is used in the loop below.
    ASSERT_NE(rows, nullptr);
    QStringList names;
    for (int i = 0; i < rows->childCount(); ++i)
        names.append(rows->child(i)->text(QAccessible::Name));
    // Names come in the order of the steps, one row for each, and show the step's type rather than
    // its id.
    EXPECT_EQ(names, (QStringList { s("Create Folder"), s("Rename"), s("Rmdirs"), s("Sleep") }));
    EXPECT_FALSE(rows->child(3)->text(QAccessible::Description).isEmpty());

    // Step 2 is selected by a click and shows its details.
    dialog.stepList()->itemClicked(dialog.stepList()->item(1));
    // The detail text is looked up after the click, and a null one must stop the test before it is
    // read.
    ASSERT_NE(dialog.detailText(), nullptr);
    EXPECT_TRUE(dialog.detailText()->toPlainText().contains(s("{{a.file_count}}")));

    // Calls the slot directly. The clipboard text starts with the first step although the second
    // is selected, so the copy does not depend on the selection.
    dialog.copyResults();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(s("═══ Step 1: Create Folder ═══\nStatus: success\n")));

    // Goes back to the first step, so that the picture shows its result.
    dialog.stepList()->itemClicked(dialog.stepList()->item(0));
    // Without this variable no picture is taken and the test goes straight on.
    const QString shot = qEnvironmentVariable("CIRRODESK_BATCH_DRY_RUN_SHOT");
    if (!shot.isEmpty()) {
        // The area's change of height has played out before the picture.
        EXPECT_TRUE(QTest::qWaitFor([&dialog] {
            const QList<QVariantAnimation*> animations = dialog.findChildren<QVariantAnimation*>();
            return std::none_of(animations.cbegin(), animations.cend(), [](const QVariantAnimation* animation) {
                return animation->state() == QAbstractAnimation::Running;
            });
        }, 5000));
        EXPECT_TRUE(dialog.grab().save(shot));
    }

    // Durations are cut to whole seconds, not rounded: 5900 ms gives 5s. 75000 ms is 75 s, so 1m
    // 15s. Minutes are not turned into hours, so 3600000 ms stays at 60m, and less than a second
    // has a text of its own.
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(75000)), s("1m 15s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(3600000)), s("60m 0s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(5900)), s("5s"));
    EXPECT_EQ(BatchDryRunDialog::formatDuration(std::chrono::milliseconds(900)), s("< 1s"));
}

// The height grows with the number of steps and with the selected result, between a floor and the
// given maximum.
TEST(BatchDryRunDialog, ContentHeightFollowsTheStepsAndTheSelectedResult)
{
    DryRunStepResult plain;
    DryRunStepResult long_;
    long_.stats = { { s("transfers"), 3 } };
    // Far more lines than could fit, to show that details add a limited height: 5000 of them give
    // 484, not thousands of pixels.
    for (int i = 0; i < 5000; ++i)
        long_.details.append(s("line"));
    struct Case {
        int steps;
        const DryRunStepResult* selected;
        int maximum;
        int height;
    };
    // One step with a plain result gets the floor of 240. The long result wants 484 and is cut to
    // 400 when that is the maximum. With a maximum of 100 the floor wins, so the answer of 240
    // exceeds the maximum.
    for (const Case& c : { Case { 4, nullptr, 850, 304 }, Case { 10, nullptr, 850, 408 },
                           Case { 1, &plain, 850, 240 }, Case { 1, &long_, 850, 484 },
                           Case { 1, &long_, 400, 400 }, Case { 1, nullptr, 100, 240 } })
        EXPECT_EQ(BatchDryRunDialog::contentHeight(c.steps, c.selected, c.maximum), c.height)
            << c.steps << " steps, maximum " << c.maximum;
}

// A newer rclone's operations/check, answered by the loopback fake.
class BatchDryRunDialogCheckTest : public ApiFakeServerTest {
protected:
    // Plays the daemon's side of an asynchronous check: the start answers with job 5, and the
    // first status query already reports that job finished.
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // Shortens the pause between status queries, so that the test does not sit through the
        // one-second interval.
        FolderCheckPolling::interval = std::chrono::milliseconds(10);
        server.route("POST", s("/operations/check"),
                     [](const auto&) { return FakeHttpServer::Response::json({ { "jobid", 5 } }); });
        server.route("POST", s("/job/stop"), [](const auto&) { return FakeHttpServer::Response::json(nlohmann::ordered_json::object()); });
        nlohmann::ordered_json differ = nlohmann::ordered_json::array();
        for (int i = 0; i < 10; ++i)
            differ.push_back("photos/img_" + std::to_string(i) + ".jpg");
        // The chip's number comes from these lists: 1 missing on dst, 1 missing on src and 10 that
        // differ make 12.
        const nlohmann::ordered_json output = { { "success", false }, { "status", "differences" },
                                                { "missingOnDst", { "new.txt" } }, { "missingOnSrc", { "gone.txt" } },
                                                { "differ", differ } };
        // The output is captured by value because requests arrive after SetUp has returned. The
        // job's own success is true while the output's is false: the check ran properly and found
        // differences, which makes the step a warning and not a failure.
        server.route("POST", s("/job/status"), [output](const auto&) {
            return FakeHttpServer::Response::json(
                { { "id", 5 }, { "finished", true }, { "success", true }, { "error", "" }, { "output", output } });
        });
    }
    void TearDown() override
    {
        // The interval is shared by the whole process, so tests that follow need the one second
        // back.
        FolderCheckPolling::interval = std::chrono::seconds(1);
        ApiFakeServerTest::TearDown();
    }
};

TEST_F(BatchDryRunDialogCheckTest, ACheckStepShowsItsDifferencesAsAChipAndTheAreaGrowsForItsDetails)
{
    QWidget window;
    window.resize(1200, 1000);
    BatchDryRunDialog dialog(
        s("Mirror check"),
        { dialogStepOf(s("step1"), BatchStepType::mkdir, { { s("remote"), s("mem") }, { s("path"), s("Photos") } }),
          dialogStepOf(s("step2"), BatchStepType::check,
                       { { s("src_remote"), s("src") }, { s("src_path"), s("photos") }, { s("dst_remote"), s("dst") },
                         { s("dst_path"), s("photos") } }),
          dialogStepOf(s("step3"), BatchStepType::sleep, { { s("sleep_seconds"), s("5") } }) },
        &window);
    dialog.show();
    ASSERT_TRUE(dialogFinished(dialog));
    const DryRunStepResult& check = dialog.engine().results().at(1);
    // Fatal, since without the warning there would be no differences for the chip to show.
    ASSERT_EQ(check.status, DryRunStatus::warning) << check.summary.toStdString();

    dialog.stepList()->itemClicked(dialog.stepList()->item(1));
    QStringList chips;
    (void)QTest::qWaitFor([&] {
        // The predicate runs repeatedly; without clearing, a label seen in two rounds would be
        // listed twice.
        chips.clear();
        // Takes the labels by object name and keeps the visible ones, so that chips of an
        // unselected step do not count.
        for (QLabel* chip : dialog.findChildren<QLabel*>(s("dryRunChipText")))
            if (chip->isVisible())
                chips.append(chip->text());
        return !chips.isEmpty();
    }, 5000);
    EXPECT_EQ(chips, QStringList { s("12 differences") });
    // The area grows (animated) to what the selected step needs.
    const int expected = BatchDryRunDialog::contentHeight(3, &check, 850);
    // Makes sure that the selected result really asks for more room; otherwise the wait below
    // could succeed without any growth.
    EXPECT_GT(expected, BatchDryRunDialog::contentHeight(3, nullptr, 850));
    // Waits for the exact final height, since the animation passes through smaller values on its
    // way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.contentArea()->height() == expected; }, 5000))
        << dialog.contentArea()->height() << " != " << expected;

    const QString shot = qEnvironmentVariable("CIRRODESK_BATCH_DRY_RUN_CHECK_SHOT");
    if (!shot.isEmpty()) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out before the picture
        EXPECT_TRUE(dialog.grab().save(shot));
    }
}

} // namespace cirrodesk::test
