// The folder compare dialog, offscreen, against a real daemon over
// temporary trees with private preferences: what the top bar and the status
// line say after a run, clicks and a rubber band on the real list, the
// finder's jumps, the message of a saved rule that is no pattern, and the
// toggles kept between two openings.
#include "ui/compare/sync_folder_compare_dlg.h"

#include "base/preferences.h"
#include "compare/compare_retrieving_notifier.h"
#include "compare/compare_session.h"
#include "compare/filter_settings_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/filter_settings_dialog.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

class SyncFolderCompareDlgTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        CompareDisplayToggles {}.save();
        API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        savedCount = API::addCompareFileCount.function();
        API::addCompareFileCount = [this](QPointer<QObject>, qint64 count) { counter.addFileCount(count); };
        CompareRetrievingNotifier::setInstance(&counter);
        FilterSettingsNotifier::setInstance(&filters);
        filters.clearFilters();
        FetchRemoteList::setInstance(&list);
        selectDaemon(daemon);
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails(true)));
    }
    void TearDown() override
    {
        dialogs.release();
        FetchRemoteList::setInstance(nullptr);
        FilterSettingsNotifier::setInstance(nullptr);
        CompareRetrievingNotifier::setInstance(nullptr);
        API::addCompareFileCount = savedCount;
        CompareDisplayToggles {}.save();
        ApiDaemonTest::TearDown();
    }
    void put(const QString& path, const QByteArray& data) { writeFile(daemon.localRoot() + QLatin1Char('/') + path, data); }
    void twoTrees()
    {
        put(s("L/same.txt"), "12345");
        put(s("R/same.txt"), "12345");
        put(s("L/top-left.txt"), "x");
        put(s("L/a/one.txt"), "1");
        put(s("R/a/one.txt"), "22");
        put(s("L/a/left.bin"), "abc");
        put(s("R/b/right1.txt"), "r");
        put(s("R/b/right2.txt"), "rr");
        put(s("R/b/right3.txt"), "rrr");
        put(s("L/c/eq.txt"), "e");
        put(s("R/c/eq.txt"), "e");
    }
    // The dialog as the menu opens it, once its first comparison is over.
    SyncFolderCompareDlg* open(const QString& left, const QString& right)
    {
        SyncFolderCompareDlg::show(nullptr, s("local:"), left, QString(), right);
        EXPECT_FALSE(dialogs.shown.isEmpty());
        auto* dialog = qobject_cast<SyncFolderCompareDlg*>(dialogs.shown.value(0).data());
        EXPECT_TRUE(dialog);
        if (!dialog)
            return nullptr;
        // The first comparison starts once the dialog has drawn a frame.
        QSignalSpy finished(dialog, &SyncFolderCompareDlg::comparisonFinished);
        EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished.size() >= 1; }, 30000));
        return dialog;
    }
    QDialog* dialogNamed(const QString& name) const
    {
        for (const QPointer<QDialog>& dialog : dialogs.shown) {
            if (dialog && dialog->objectName() == name)
                return dialog.data();
        }
        return nullptr;
    }
    static QString labelText(QDialog* dialog, const QString& name)
    {
        const QLabel* label = dialog ? dialog->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    static QPoint rowCentre(CompareResultView* view, int position)
    {
        return QPoint(60, position * CompareResultView::kRowPitch + 12 - view->verticalScrollBar()->value());
    }

    CompareRetrievingNotifier counter;
    FilterSettingsNotifier filters;
    FetchRemoteList list;
    std::function<void(QPointer<QObject>, qint64)> savedCount;
    DialogRecorder dialogs;
};

// Two trees: the status line per side, the retrieval text once the daemon's
// counts are in, the rows of the list and the completion summary.
TEST_F(SyncFolderCompareDlgTest, FinishedComparisonShowsCountsRetrievalAndSummary)
{
    twoTrees();
    const AppLocalizations& l = textsOf();
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->session()->rightRemote(), s("local"));
    EXPECT_EQ(dialog->pathLabel(true)->property("fullText").toString(), s("local:L"));
    EXPECT_EQ(dialog->statusLeft()->text(), s("2 ") + l.folder() + s(", 5 ") + l.files() + s(", 11 B"));
    EXPECT_EQ(dialog->statusRight()->text(), s("3 ") + l.folder() + s(", 6 ") + l.files() + s(", 14 B"));
    EXPECT_EQ(dialog->statusCentre()->text(), QString());
    ASSERT_TRUE(QTest::qWaitFor([dialog, &l] { return dialog->retrievalLabel()->text() == l.allDataRetrieved(11, 11); },
                                20000))
        << dialog->retrievalLabel()->text().toStdString();
    // rclone counting more than a finished run listed leaves it complete.
    counter.addFileCount(100);
    EXPECT_EQ(dialog->retrievalLabel()->text(), l.allDataRetrieved(11, 11));
    EXPECT_TRUE(dialog->reloadButton()->isVisible());
    EXPECT_FALSE(dialog->stopButton()->isVisible());
    EXPECT_EQ(dialog->resultView()->model()->rowCount(), 11);
    // The action bar: delete left, copy to right, filter, copy to left,
    // delete right, in this order.
    QStringList actions;
    for (const QWidget* control : dialog->actionBar()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        actions.append(control->objectName());
    EXPECT_EQ(actions, (QStringList { s("compareDeleteLeft"), s("compareCopyToRight"), s("compareFilter"),
                                      s("compareCopyToLeft"), s("compareDeleteRight") }));
    // The icon-only buttons of the title row, the path bar and the display toggles are read out by what they do.
    for (const auto& [objectName, spoken] : { std::pair { "compareClose", l.close() },
                                              std::pair { "compareLeftFolder", l.selectFolder() },
                                              std::pair { "compareRightFolder", l.selectFolder() },
                                              std::pair { "compareToggleCopyToRight", l.compareShowCopyToRight() },
                                              std::pair { "compareToggleCopyToLeft", l.compareShowCopyToLeft() },
                                              std::pair { "compareToggleEqual", l.compareShowEqual() },
                                              std::pair { "compareToggleNotEqual", l.compareShowNotEqual() },
                                              std::pair { "compareToggleError", l.compareShowError() } }) {
        const auto* button = dialog->findChild<QToolButton*>(QLatin1String(objectName));
        ASSERT_TRUE(button) << objectName;
        EXPECT_EQ(button->accessibleName(), spoken) << objectName;
    }
    EXPECT_EQ(unnamedButtons(*dialog), std::vector<std::string>());
    EXPECT_EQ(dialog->findChild<QWidget*>(s("compareFinderSlider"))->accessibleName(), l.compareFinderPosition());
    EXPECT_EQ(dialog->resultView()->accessibleName(), l.listComparedFiles());

    QDialog* summary = dialogNamed(s("compareCompletedDialog"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(labelText(summary, s("compareCompletedText")),
              l.leftRightOnlyFiles(2, 3) + QLatin1Char('\n') + l.differIdenticalFiles(1, 2));
}

// Clicks on the real list (plain, Control, Shift, both) and a rubber band
// drawn upwards select the rows under the pointer; the status line counts
// them.
TEST_F(SyncFolderCompareDlgTest, ClicksAndBandSelectRowsOfTheList)
{
    twoTrees();
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    CompareResultView* view = dialog->resultView();
    QWidget* viewport = view->viewport();
    CompareSession* session = dialog->session();
    const auto selected = [session] { return session->selection().shownPositions(session->shownIds()); };

    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(view, 1));
    EXPECT_EQ(selected(), (QList<int> { 1 }));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(view, 4));
    EXPECT_EQ(selected(), (QList<int> { 1, 4 }));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, rowCentre(view, 6));
    EXPECT_EQ(selected(), (QList<int> { 4, 5, 6 }));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, rowCentre(view, 9));
    EXPECT_EQ(selected(), (QList<int> { 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(dialog->statusCentre()->text(), textsOf().itemsSelected(6));

    // A band from row 7 up to row 2.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(view, 7));
    QTest::mouseMove(viewport, rowCentre(view, 5));
    QTest::mouseMove(viewport, rowCentre(view, 2));
    EXPECT_TRUE(view->isDragging());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(view, 2));
    EXPECT_EQ(selected(), (QList<int> { 2, 3, 4, 5, 6, 7 }));
    EXPECT_FALSE(view->isDragging());
    // The anchor stayed where the last click put it.
    EXPECT_EQ(session->selection().anchorPosition(session->shownIds()), 9);

    // A plain click on the only selected row empties the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(view, 3));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(view, 3));
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(dialog->statusCentre()->text(), QString());
}

// The finder ranks a (2 changes) below b (3): largest jumps to b, smaller
// back to a; the labels tell the smallest change against the largest. A
// toggle that hides b makes largest land on a.
TEST_F(SyncFolderCompareDlgTest, FinderJumpsToTheFoldersThatChangedMost)
{
    twoTrees();
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    CompareSession* session = dialog->session();
    const auto selectedName = [session]() -> QString {
        if (session->selection().count() != 1)
            return s("<") + QString::number(session->selection().count()) + s(" rows>");
        const CompareItem* row = session->itemById(*session->selection().ids().cbegin());
        return row->left ? row->left->Name : row->right->Name;
    };
    EXPECT_EQ(dialog->sliderLabel(true)->text(), s("67%"));
    EXPECT_EQ(dialog->sliderLabel(false)->text(), s("100%"));
    EXPECT_TRUE(dialog->finderSlider()->isEnabled());

    dialog->findLargest();
    EXPECT_EQ(selectedName(), s("b"));
    EXPECT_EQ(dialog->sliderValue(), 1.0);
    dialog->findLarger(); // nothing larger: nothing changes
    EXPECT_EQ(selectedName(), s("b"));
    dialog->findSmaller();
    EXPECT_EQ(selectedName(), s("a"));
    EXPECT_EQ(dialog->sliderValue(), 0.0);
    dialog->moveSlider(0.9);
    EXPECT_EQ(selectedName(), s("b"));

    // Sizes: a 4 bytes, b 6 bytes.
    dialog->setFinderMode(CompareFinderMode::size);
    EXPECT_EQ(dialog->sliderLabel(true)->text(), s("67%"));

    // Only the not-equal rows shown: b (right-only files) is hidden.
    dialog->pressToggle(3);
    dialog->findLargest();
    EXPECT_EQ(selectedName(), s("a"));
    const std::optional<int> position = session->shownPositionOf(*session->selection().ids().cbegin());
    ASSERT_TRUE(position);
    EXPECT_EQ(*position, 0);

    // Navigation: from a, the next folder row down is none (only a shown).
    dialog->lowerFolder();
    EXPECT_EQ(selectedName(), s("a"));
}

// A saved rule that is no valid pattern: the run ends with a message naming
// the problem, and Reload is offered again.
TEST_F(SyncFolderCompareDlgTest, InvalidSavedRuleShowsAMessageAndOffersReload)
{
    twoTrees();
    filters.addFilter({ ExcludeRuleType::customRule, s("[oops"), true, 0 });
    filters.saveFilters();
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogNamed(s("compareMessageDialog")) != nullptr; }, 10000));
    const QString text = labelText(dialogNamed(s("compareMessageDialog")), s("compareMessageText"));
    EXPECT_TRUE(text.startsWith(textsOf().compareInvalidFilterRule(QString()).trimmed())) << text.toStdString();
    EXPECT_TRUE(dialog->reloadButton()->isVisible());
    EXPECT_FALSE(dialog->stopButton()->isVisible());
    EXPECT_EQ(dialog->resultView()->model()->rowCount(), 0);

    // Once the rule is gone, Reload compares.
    filters.clearFilters();
    dialog->reload();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->session()->isComparing(); }, 30000));
    EXPECT_EQ(dialog->resultView()->model()->rowCount(), 11);
}

// Saved rules stored as one JSON object instead of a list of texts: the run
// ends with the invalid-rule message (the dialog is not left busy), the
// filter settings open with what can be read, and once they are saved the
// next comparison runs.
TEST_F(SyncFolderCompareDlgTest, SavedRulesOfTheWrongShapeEndTheRunAndTheFilterSettingsOpen)
{
    twoTrees();
    ASSERT_TRUE(Preferences::instance().setString(
        s("excludedFilters"), s(R"({"type":"customRule","rule":"*.txt","isChecked":true,"size":0})")));
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogNamed(s("compareMessageDialog")) != nullptr; }, 10000));
    const QString text = labelText(dialogNamed(s("compareMessageDialog")), s("compareMessageText"));
    EXPECT_TRUE(text.startsWith(textsOf().compareInvalidFilterRule(QString()).trimmed())) << text.toStdString();
    EXPECT_TRUE(text.contains(s("excludedFilters"))) << text.toStdString();
    EXPECT_FALSE(dialog->session()->isComparing());
    EXPECT_TRUE(dialog->reloadButton()->isVisible());
    EXPECT_FALSE(dialog->stopButton()->isVisible());

    dialog->filterButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogNamed(s("filterSettingsDialog")) != nullptr; }, 10000));
    auto* settings = qobject_cast<FilterSettingsDialog*>(dialogNamed(s("filterSettingsDialog")));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitFor([settings] { return settings->isLoaded(); }, 10000));
    EXPECT_TRUE(settings->tree().others()->children.isEmpty());
    ASSERT_TRUE(settings->save());
    EXPECT_NO_THROW(Preferences::instance().getStringList(s("excludedFilters")));

    dialog->reload();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->session()->isComparing(); }, 30000));
    EXPECT_EQ(dialog->resultView()->model()->rowCount(), 11);
}

// The same folder on both sides: the message, and no rows.
TEST_F(SyncFolderCompareDlgTest, SameFolderOnBothSidesIsRefused)
{
    twoTrees();
    SyncFolderCompareDlg* dialog = open(s("L/"), s("./L"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogNamed(s("compareMessageDialog")) != nullptr; }, 10000));
    EXPECT_EQ(labelText(dialogNamed(s("compareMessageDialog")), s("compareMessageText")),
              textsOf().compareSelectRemoteAndPath());
    EXPECT_EQ(dialog->resultView()->model()->rowCount(), 0);
}

// The display toggles are kept in the preferences: a new dialog starts with
// the ones the last one had.
TEST_F(SyncFolderCompareDlgTest, TogglesAreRestoredInTheNextDialog)
{
    twoTrees();
    SyncFolderCompareDlg* first = open(s("L"), s("R"));
    ASSERT_TRUE(first);
    first->pressToggle(0);
    first->pressToggle(2);
    EXPECT_EQ(first->resultView()->model()->rowCount(), 6); // a, left.bin; same.txt, top-left.txt; c, eq.txt
    delete first;
    dialogs.shown.clear();
    SyncFolderCompareDlg* second = open(s("L"), s("R"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->session()->toggles().isShowCopyToRight);
    EXPECT_TRUE(second->session()->toggles().isShowEqual);
    EXPECT_FALSE(second->session()->toggles().isShowNotEqual);
    // Rows arriving while toggles are on take them by kind.
    // Folder rows stay until a toggle is pressed: b shows without its files.
    EXPECT_EQ(second->resultView()->model()->rowCount(), 7);

    // Screenshot of a finished comparison, when asked for.
    if (const QByteArray target = qgetenv("CIRRODESK_COMPARE_SCREENSHOT"); !target.isEmpty()) {
        second->pressToggle(0);
        second->pressToggle(2);
        second->resize(1320, 800);
        second->findLargest();
        QTest::qWait(600); // lets the view settle for the picture only
        second->grab().save(QString::fromLocal8Bit(target));
        // And with only the copy-to-left and not-equal rows shown.
        second->pressToggle(1);
        second->pressToggle(3);
        second->findLargest();
        QTest::qWait(600); // lets the view settle for the picture only
        QString filtered = QString::fromLocal8Bit(target);
        filtered.insert(filtered.lastIndexOf(QLatin1Char('.')), s("-filtered"));
        second->grab().save(filtered);
    }
}

} // namespace

} // namespace cirrodesk::test
