/*
 * Builds real explorer panels in a window and checks their tabs, views, saved preferences, drag
 * and drop, language switches and the choice of a panel for a remote. The panel tests run against
 * a daemon, real or faked per fixture, and follow one path: prepare folders or saved tabs, create
 * the panels, show the window, wait for tabsRestored(), then act and compare. Restoring, listing
 * and saving finish later than the call that starts them, so their results are awaited with a time
 * limit. The language, the remote list and the dragged tab are shared by the whole process, so
 * tests that change them put them back.
 */
#include "ui/explorer/explorer_panel_view.h"

#include "mounts/smb_mount_finder.h"
#include "remotes/fetch_remote_list.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"
#include "ui/components/custom_tab_item.h"
#include "ui/explorer/explorer_hooks.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/explorer/explorer_view.h"
#include "ui/remotes/remote_panel.h"
#include "ui/shown_texts.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"

#include <QDir>
#include <QFile>
#include "ui/explorer/remote_quota_indicator.h"
#include "ui/explorer/explorer_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QDropEvent>
#include <QTableView>
#include <QToolButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Reads the labels from the tab widgets rather than from the tab model, so a comparison also
// proves that the tab bar was rebuilt in the model's order.
QStringList tabLabels(const ExplorerPanelView& panel)
{
    QStringList labels;
    for (const CustomTabItem* item : panel.tabItems())
        labels.append(item->label());
    return labels;
}

class ExplorerPanelViewTest : public test::ApiDaemonTest {};

} // namespace

// Restores two panels from saved tabs, walks one folder down and back up, then reorders a tab and
// checks that the new order is saved.
TEST_F(ExplorerPanelViewTest, TwoPanelsRestoreTheirTabsAndBrowse)
{
    // The three folders and three files made here are counted later: with the ".." row the left
    // listing must have exactly 7 rows.
    const QDir root(daemon.localRoot());
    for (const char* dir : { "Documents", "Photos", "Music" })
        ASSERT_TRUE(root.mkpath(s(dir)));
    for (const char* name : { "notes.txt", "report.pdf", "budget.xlsx" }) {
        QFile file(root.filePath(s(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
    }
    // Gives the encrypted remote one folder, so that row 1 of the right listing has a known name.
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "secret:" }, { "remote", "private" } }).ok());
    // No remote is called "gone", so its entry has to be dropped on restoring. The Local Disk tab
    // is not part of the saved list; the first panel puts it in front by itself, which moves the
    // saved "local" tab to index 1.
    preferences.setStringList(s("tabs_0"), { s("local/alias/null"), s("gone/drive/null") });
    preferences.setString(s("tabs_0_selected"), s("local"));
    // No selection is saved for this panel, so its first tab is expected to be selected.
    preferences.setStringList(s("tabs_1"), { s("secret/crypt/null"), s("local/alias/null") });

    // The window is declared before the panels and is their parent, so it deletes them at the end
    // of the test.
    QWidget window;
    window.resize(1200, 700);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    ExplorerPanelSpec first { true, 0, {} };
    ExplorerPanelSpec second { false, 1, {} };
    auto* left = new ExplorerPanelView(first, preferences, &window);
    auto* right = new ExplorerPanelView(second, preferences, &window);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    window.show();

    ASSERT_TRUE(QTest::qWaitFor([&] { return left->tabsRestored() && right->tabsRestored(); }, 20000));
    EXPECT_EQ(tabLabels(*left), (QStringList { s("Local Disk"), s("local") }));
    EXPECT_EQ(tabLabels(*right), (QStringList { s("secret"), s("local") }));
    EXPECT_EQ(left->tabs().selectedTabIndex(), 1);
    EXPECT_EQ(right->tabs().selectedTabIndex(), 0);

    ExplorerView* leftView = left->selectedView();
    ExplorerView* rightView = right->selectedView();
    ASSERT_NE(leftView, nullptr);
    ASSERT_NE(rightView, nullptr);
    EXPECT_TRUE(leftView->isVisible());
    // Both listings arrive asynchronously; rows read before this wait could belong to an
    // unfinished load.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !leftView->listView()->state()->isLoading() && !rightView->listView()->state()->isLoading();
        },
        20000));
    EXPECT_EQ(leftView->listView()->table()->model()->rowCount(), 7);
    EXPECT_EQ(leftView->listView()->table()->model()->index(1, 0).data().toString(), s("Documents"));
    EXPECT_EQ(rightView->listView()->table()->model()->index(1, 0).data().toString(), s("private"));

    // Opening a folder from the listing shows it, with ".." first.
    leftView->onFolderSelectedByListView(leftView->listView()->state()->children().at(1));
    // Entry 1 of the children is "Documents", since entry 0 is the ".." row. The call only starts
    // the load, so the path and rows are read after it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leftView->listView()->state()->isLoading(); }, 20000));
    EXPECT_EQ(leftView->pathEdit()->text(), s("Documents"));
    EXPECT_EQ(leftView->listView()->table()->model()->index(0, 0).data().toString(), s(".."));
    leftView->onFolderSelectedByListView(leftView->listView()->state()->children().at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leftView->listView()->state()->isLoading(); }, 20000));
    // Entry 0 led back to the parent of "Documents", which is the root, and the root's path is the
    // empty string.
    EXPECT_EQ(leftView->pathEdit()->text(), QString());

    // A tab moved to the front of the second panel keeps its view and is saved.
    right->tabs().reorderTab(1, 0);
    // Lets work queued by the move run, because the saved list is read straight afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(tabLabels(*right), (QStringList { s("local"), s("secret") }));
    EXPECT_EQ(preferences.getStringList(s("tabs_1")), (QStringList { s("local/alias/null"), s("secret/crypt/null") }));

    // The picture is written only when the variable names a file; an ordinary run skips this.
    if (const QByteArray path = qgetenv("CIRRODESK_EXPLORER_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path)));
    }
}

// Checks the pure arithmetic without a window or a daemon.
TEST(ExplorerPanelViewMath, TabWidthAndTargetPanel)
{
    // Zero tabs must not lead to a division by zero; the width is then 150.
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(632, 0), 150);
    // An even share of 632 would be 126.4, yet 120 is expected, so some of the width is kept back
    // from the tabs. With 800 the share would be larger than 150, and the result stays at 150.
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(632, 5), 120);
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(800, 5), 150);
    // A third argument beyond the panel count is not used: 5 with two panels gives 0. One within
    // the count decides, as in the last case, where 1 is returned although the first argument is
    // 0. Index 1 with a single panel comes back as 0, so the result stays within the panels shown.
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(std::nullopt, 2, 5), 0);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(1, 2, std::nullopt), 1);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(1, 1, std::nullopt), 0);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(0, 2, 1), 1);
}

namespace {

// A panel that only knows which remotes have a tab.
class NavigationPanel : public ExplorerPanelViewState {
public:
    // Parameter and member share a name: in the initialiser the outer "open" is the member and the
    // inner one the parameter.
    explicit NavigationPanel(QStringList open)
        : open(std::move(open))
    {
    }
    bool tabsRestored() const override { return true; }
    // The operations that would change a panel do nothing, so a test's result depends on the open
    // remotes alone.
    void resetTabs() override {}
    void selectOrAddTabUsingRemoteName(const QString&) override {}
    void removeTabByIndex(int, bool) override {}
    void addTabWithRootItems(const QList<RemoteItem>&, const QString&, int) override {}
    void saveTabs() override {}
    bool isRemoteTabOpen(const QString& name) const override { return open.contains(name); }
    QStringList open;
};

} // namespace

// Covers the order in which a panel is chosen, including the cases where none can be returned.
TEST(ExplorerNavigationTest, PanelChoiceForAFolder)
{
    NavigationPanel first({ s("a") });
    NavigationPanel second({ s("b") });
    // Answers nullptr for an index without a panel, which is how the chooser learns that a panel
    // does not exist.
    const ExplorerNavigation::PanelLookup both = [&first, &second](int i) -> ExplorerPanelViewState* {
        return i == 0 ? &first : i == 1 ? &second : nullptr;
    };
    const auto pick = [&both](const char* remote, std::optional<int> prefer, int count) {
        return ExplorerNavigation::panelForPath(s(remote), prefer, count, both);
    };
    // The preferred panel when it is shown.
    EXPECT_EQ(pick("a", 1, 2), &second);
    // Preferred 1 with one panel shown: the panel with the remote's tab, else panel 0.
    EXPECT_EQ(pick("a", 1, 1), &first);
    // No panel has a tab of "z", and panel 1 is not shown, so panel 0 is the last resort.
    EXPECT_EQ(pick("z", 1, 1), &first);
    // No preference: the first panel with a tab of the remote, else the last shown.
    EXPECT_EQ(pick("b", std::nullopt, 2), &second);
    EXPECT_EQ(pick("a", std::nullopt, 2), &first);
    // Unlike the case above with a preference, an unknown remote without one goes to the last of
    // the two shown panels.
    EXPECT_EQ(pick("z", std::nullopt, 2), &second);
    // A preferred panel that does not exist yet falls through to the others.
    const ExplorerNavigation::PanelLookup onlyFirst = [&first](int i) -> ExplorerPanelViewState* {
        return i == 0 ? &first : nullptr;
    };
    // Two panels are counted but the lookup knows only index 0. The preferred panel 1 is missing,
    // and the search for a tab of "a" then finds the first panel.
    EXPECT_EQ(ExplorerNavigation::panelForPath(s("a"), 1, 2, onlyFirst), &first);
    // Nothing has a tab of "z", and the last counted panel, index 1, does not exist. The result is
    // nullptr although panel 0 is there, so a caller has to be ready for it.
    EXPECT_EQ(ExplorerNavigation::panelForPath(s("z"), 1, 2, onlyFirst), nullptr);
    // With a count of 0 the lookup's panel 0 is not offered either.
    EXPECT_EQ(ExplorerNavigation::panelForPath(s("z"), std::nullopt, 0, onlyFirst), nullptr);
}

// Sends drag events straight to the widgets, with no mouse involved, and follows a tab from one
// panel to the other and into both saved lists.
TEST_F(ExplorerPanelViewTest, ATabDraggedToTheOtherPanelMovesThereAndBothPanelsAreSaved)
{
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "secret:" }, { "remote", "private" } }).ok());
    preferences.setStringList(s("tabs_0"), { s("local/alias/null"), s("secret/crypt/null") });
    preferences.setStringList(s("tabs_1"), { s("local/alias/null") });

    QWidget window;
    window.resize(1200, 600);
    auto* row = new QHBoxLayout(&window);
    // Filled in only after the drop handlers have been made. The handlers therefore hold the array
    // by reference and read it when a drop happens.
    ExplorerPanelView* panels[2] = { nullptr, nullptr };
    // What the main page does with a tab dropped from the other panel.
    const auto moveBetweenPanels = [&panels](int target) {
        // The target is captured by value, because the outer function's parameter is gone by the
        // time the handler runs; the array outlives both.
        return [&panels, target](const TabDragData& data, int atIndex) {
            ExplorerPanelView* source = panels[data.panelIndex];
            ExplorerPanelView* into = panels[target];
            // The indexes in the drag data refer to the source panel as it was when the drag
            // began, so the removal comes before anything else changes the tabs.
            source->removeTabByIndex(data.tabIndex, false);
            into->addTabWithRootItems(data.rootItems, data.tabLabel, atIndex);
            source->saveTabs();
            into->saveTabs();
        };
    };
    panels[0] = new ExplorerPanelView(ExplorerPanelSpec { true, 0, moveBetweenPanels(0) }, preferences, &window);
    panels[1] = new ExplorerPanelView(ExplorerPanelSpec { false, 1, moveBetweenPanels(1) }, preferences, &window);
    row->addWidget(panels[0], 1);
    row->addWidget(panels[1], 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels[0]->tabsRestored() && panels[1]->tabsRestored(); }, 20000));
    // Local Disk takes index 0, so a saved tab sits one place further on than in its list:
    // "secret" is saved at 1 and shown at 2.
    ASSERT_EQ(tabLabels(*panels[0]), (QStringList { s("Local Disk"), s("local"), s("secret") }));

    // Drags as the tab bar starts them: the dragged tab is known in this
    // process and its payload names it.
    const auto dragOnto = [](ExplorerPanelView* from, int tabIndex, QWidget* target) {
        // This reference is good only until the tab list changes. The next statement copies what
        // the drag needs, and the reference is not used after the drop.
        const ExplorerTabViewContent& tab = from->tabs().tabs().at(tabIndex);
        ExplorerPanelView::draggedTab()
            = TabDragData { tab.rootItems, tab.tabLabel, from->tabs().panelIndex(), tabIndex };
        QMimeData mime;
        // The payload is the panel and tab index joined by a colon, for example "0:2" for the
        // third tab of the first panel.
        mime.setData(ExplorerPanelView::tabMimeType(),
                     QByteArray::number(from->tabs().panelIndex()) + ':' + QByteArray::number(tabIndex));
        const QPoint at(target->width() / 2, target->height() / 2);
        // The event keeps a pointer to the mime data without owning it, so the data must live
        // until both events have been handled.
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // Qt delivers a drop only to a widget that accepted the drag, and the helper keeps to
        // that. Its result tells whether the entry was accepted, not what the drop did.
        const bool accepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        if (accepted)
            QCoreApplication::sendEvent(target, &drop);
        // Clears the process-wide record, so that the next drag does not start with this one's
        // tab.
        ExplorerPanelView::draggedTab().reset();
        return accepted;
    };

    // A tab on itself is refused; the insertion mark shows on a tab a drag
    // from elsewhere is over.
    EXPECT_FALSE(dragOnto(panels[0], 1, panels[0]->tabItems().at(1)));
    {
        // Done by hand instead of through the helper, because the mark has to be looked at between
        // entering and leaving, without a drop.
        const ExplorerTabViewContent& tab = panels[0]->tabs().tabs().at(2);
        ExplorerPanelView::draggedTab() = TabDragData { tab.rootItems, tab.tabLabel, 0, 2 };
        QMimeData mime;
        mime.setData(ExplorerPanelView::tabMimeType(), QByteArrayLiteral("0:2"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panels[1]->tabItems().at(0), &enter);
        EXPECT_NE(panels[1]->dropMark(), nullptr);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(panels[1]->tabItems().at(0), &leave);
        EXPECT_EQ(panels[1]->dropMark(), nullptr);
        ExplorerPanelView::draggedTab().reset();
    }

    // "secret" onto the second panel's first tab: it lands in front of it,
    // selected, and leaves the first panel; both lists are saved.
    ASSERT_TRUE(dragOnto(panels[0], 2, panels[1]->tabItems().at(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels[1]->tabs().tabs().size() == 2; }, 5000));
    EXPECT_EQ(tabLabels(*panels[1]), (QStringList { s("secret"), s("local") }));
    EXPECT_EQ(panels[1]->tabs().selectedTabIndex(), 0);
    EXPECT_EQ(tabLabels(*panels[0]), (QStringList { s("Local Disk"), s("local") }));
    // The saves run after the current event.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return preferences.getStringList(s("tabs_0")) == QStringList { s("local/alias/null") }
            && preferences.getStringList(s("tabs_1")) == QStringList { s("secret/crypt/null"), s("local/alias/null") };
    }, 5000)) << preferences.getStringList(s("tabs_0")).value_or(QStringList { s("(none)") }).join(s(",")).toStdString()
              << " | " << preferences.getStringList(s("tabs_1")).value_or(QStringList { s("(none)") }).join(s(",")).toStdString();

    // The fixed Local Disk tab dragged across stays where it is; the other
    // panel gets a tab on the same local roots.
    ASSERT_TRUE(dragOnto(panels[0], 0, panels[1]->addButton()));
    // The handler asks the source to remove index 0 here as well, but a fixed tab is not removed.
    // The drop on the add button puts the new tab at the end, index 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels[1]->tabs().tabs().size() == 3; }, 5000));
    EXPECT_EQ(tabLabels(*panels[0]), (QStringList { s("Local Disk"), s("local") }));
    EXPECT_TRUE(panels[1]->tabs().tabs().at(2).isLocal());
}

TEST_F(ExplorerPanelViewTest, AnEmptyPanelShowsTheRemoteCardsAndThenTheInvitationToAddStorage)
{
    // Declared before the window, so the window and its cards are destroyed first while the list
    // still exists.
    FetchRemoteList list;
    FetchRemoteList::setInstance(&list);
    // The remotes are fetched before the panel is built, so its cards can be made from a filled
    // list.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    QWidget window;
    window.resize(900, 700);
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { false, 1, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tabsRestored(); }, 20000));

    // One dashboard card per remote, in browse mode: Edit and Open, no Delete.
    QApplication::processEvents();
    QList<RemotePanel*> cards = panel->emptyView()->findChildren<RemotePanel*>();
    QStringList names;
    for (RemotePanel* card : cards) {
        names.append(card->remote().remoteName);
        EXPECT_TRUE(card->isBrowseMode());
        EXPECT_EQ(card->deleteButton(), nullptr);
        ASSERT_NE(card->editButton(), nullptr);
        // Visibility is asked relative to the panel, which leaves the state of the window itself
        // out of the check.
        EXPECT_TRUE(card->openButton()->isVisibleTo(panel));
    }
    // The order in which the cards are found is not what is tested, so the names are sorted before
    // the comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList { s("local"), s("mem"), s("secret") }));
    if (const QByteArray path = qgetenv("CIRRODESK_EXPLORER_EMPTY_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path) + s("-cards.png")));
    }

    // Without remotes: the picture above the invitation, which opens the
    // new-remote dialog for this panel.
    for (const char* name : { "local", "mem", "secret" })
        ASSERT_TRUE(daemon.call(s("config/delete"), { { "name", name } }).ok());
    // The remotes were deleted by direct calls to the daemon; fetching again is what brings the
    // list up to date.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    QApplication::processEvents();
    // Replaced cards may still be children while they wait to be deleted, so hidden ones are
    // accepted as well as none at all.
    EXPECT_TRUE(panel->emptyView()->findChildren<RemotePanel*>().isEmpty()
                || !panel->emptyView()->findChildren<RemotePanel*>().first()->isVisible());
    QWidget* invitation = panel->emptyView()->findChild<QWidget*>(s("clickToAddYourStorage"));
    ASSERT_NE(invitation, nullptr);
    auto* picture = invitation->findChild<QLabel*>(s("addYourStoragePicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->size(), QSize(160, 160));
    EXPECT_EQ(invitation->findChild<QLabel*>(s("addYourStorageText"))->text(), s("Click to Add Your Storage"));
    // Starts empty, so the value 1 shows both that the click reached the hook and that it carried
    // this panel's index.
    std::optional<int> askedFor;
    ExplorerHooks::showNewRemoteDialog = [&askedFor](QWidget*, int panelIndex) { askedFor = panelIndex; };
    QTest::mouseClick(invitation, Qt::LeftButton, Qt::NoModifier, invitation->rect().center());
    EXPECT_EQ(askedFor, 1);
    if (const QByteArray path = qgetenv("CIRRODESK_EXPLORER_EMPTY_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path) + s("-add.png")));
    }
    // The list is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    FetchRemoteList::setInstance(nullptr);
}

TEST_F(ExplorerPanelViewTest, TheRemoteCardsOfAnEmptyPanelTakeANewLanguageAtOnce)
{
    FetchRemoteList list;
    FetchRemoteList::setInstance(&list);
    // Runs on every way out, a failed ASSERT included. Being declared after the list and before
    // the window, it acts once the window is gone and while the list still exists.
    const auto restore = qScopeGuard([] {
        LocalizationScope::instance().applyUiLanguage(0);
        FetchRemoteList::setInstance(nullptr);
    });
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    QWidget window;
    window.resize(900, 700);
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { false, 1, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tabsRestored(); }, 20000));
    QApplication::processEvents();
    ASSERT_FALSE(panel->emptyView()->findChildren<RemotePanel*>().isEmpty());
    const QStringList english = test::shownTexts(panel->emptyView());

    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    // processEvents() does not carry out deferred deletions. They are sent explicitly, or widgets
    // dropped by the switch could remain as children and their English texts would be collected
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();

    const QStringList german = test::shownTexts(panel->emptyView());
    EXPECT_FALSE(panel->emptyView()->findChildren<RemotePanel*>().isEmpty());
    // Names and types of remotes read the same in every language, so they are listed as allowed to
    // stay unchanged.
    const QStringList left = test::textsLeftUntranslated(english, german, s("de"), { s("local"), s("mem"), s("secret"), s("alias"), s("memory"), s("crypt") });
    EXPECT_TRUE(left.isEmpty()) << "still in English: " << left.join(s(" | ")).toStdString();
    EXPECT_NE(english, german);
}

// The first panel's Local Disk tab, its free space and its listing's summary
// follow a switch of language at once, not from the next start.
TEST_F(ExplorerPanelViewTest, TheLocalTabItsFreeSpaceAndItsSummaryTakeANewLanguageAtOnce)
{
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    QWidget window;
    window.resize(1200, 700);
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { true, 0, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tabsRestored() && panel->selectedView(); }, 20000));
    ExplorerView* view = panel->selectedView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->listView()->state()->isLoading(); }, 20000));
    auto* quota = view->findChild<RemoteQuotaIndicator*>();
    ASSERT_NE(quota, nullptr);
    // The indicator appears only once the free space is known, and its text has to be among those
    // collected before the switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quota->isVisible(); }, 20000)) << "the local disk's free space";
    QApplication::processEvents();
    const QStringList english = test::shownTexts(panel);
    // Guards the comparison below: if the texts had been collected too early, nothing would be
    // left to find untranslated.
    ASSERT_TRUE(english.contains(s("Local Disk"))) << english.join(u'|').toStdString();

    LocalizationScope::instance().applyUiLanguage(int(UILanguage::spanish));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();

    EXPECT_EQ(tabLabels(*panel).value(0), textsOf().localDisk());
    // Without this the check above would also pass if the language had not changed at all.
    EXPECT_NE(textsOf().localDisk(), s("Local Disk"));
    // The expected summary is built from the view's own counts in the new language, so it holds
    // whatever the local root contains.
    const ExplorerListViewState& state = *view->listView()->state();
    EXPECT_EQ(view->listView()->summaryLabel()->text(),
              ExplorerListView::summaryText(state.numFiles(), state.numFolders(), state.totalSize(), 0));
    // "71.6 GB free" becomes "71.6 GB libres".
    EXPECT_TRUE(quota->text().endsWith(textsOf().quotaFree(QString()).trimmed())) << quota->text().toStdString();
    const QStringList spanish = test::shownTexts(panel);
    const QStringList left = test::textsLeftUntranslated(english, spanish, s("es"), {});
    EXPECT_TRUE(left.isEmpty()) << "still in English: " << left.join(s(" | ")).toStdString();
}

// The right panel of a two-panel window at 1280 x 800: every button of every
// card shows its whole label in each of the nine languages.
TEST_F(ExplorerPanelViewTest, TheRemoteCardButtonsFitTheirLabelsInEveryLanguage)
{
    FetchRemoteList list;
    FetchRemoteList::setInstance(&list);
    const auto restore = qScopeGuard([] {
        LocalizationScope::instance().applyUiLanguage(0);
        FetchRemoteList::setInstance(nullptr);
    });
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    for (int language = 0; language <= int(UILanguage::indonesian); ++language) {
        // Set before the panel is built, so each round measures cards laid out in that language
        // from the start.
        LocalizationScope::instance().applyUiLanguage(language);
        SCOPED_TRACE((localeOfUiLanguage(language).languageCode + localeOfUiLanguage(language).countryCode).toStdString());
        QWidget window;
        window.resize(510, 560);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto* panel = new ExplorerPanelView(ExplorerPanelSpec { false, 1, {} }, preferences, &window);
        row->addWidget(panel);
        window.show();
        // Three cards are expected, one for each remote of the test daemon; measuring sooner could
        // miss some.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return panel->tabsRestored() && panel->emptyView()->findChildren<RemotePanel*>().size() == 3; },
            20000));
        QApplication::processEvents();
        const QList<RemotePanel*> cards = panel->emptyView()->findChildren<RemotePanel*>();
        for (RemotePanel* card : cards) {
            for (QPushButton* button : { card->editButton(), card->openButton() }) {
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisibleTo(panel));
                // The size hint is the room the button needs for its label and frame; a narrower
                // button would cut the text.
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << button->text().toStdString() << " on the card of " << card->remote().remoteName.toStdString();
                // The card itself lies inside the panel.
                EXPECT_TRUE(panel->rect().contains(QRect(button->mapTo(panel, QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
            }
        }
    }
}

// Closes all tabs of one remote across the panels, then repeats it with a smaller panel count to
// check the limit.
TEST_F(ExplorerPanelViewTest, ADeletedRemoteClosesEveryTabOfItInEveryPanel)
{
    // "local" appears twice with another tab between, so closing has to cope with indexes that
    // shift when a tab is removed.
    preferences.setStringList(s("tabs_0"), { s("local/alias/null"), s("secret/crypt/null"), s("local/alias/null") });
    preferences.setStringList(s("tabs_1"), { s("local/alias/null"), s("mem/memory/null") });
    QWidget window;
    window.resize(1200, 600);
    auto* row = new QHBoxLayout(&window);
    auto* first = new ExplorerPanelView(ExplorerPanelSpec { true, 0, {} }, preferences, &window);
    auto* second = new ExplorerPanelView(ExplorerPanelSpec { false, 1, {} }, preferences, &window);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->tabsRestored() && second->tabsRestored(); }, 20000));
    ASSERT_EQ(tabLabels(*first), (QStringList { s("Local Disk"), s("local"), s("secret"), s("local") }));

    const ExplorerNavigation::PanelLookup panels = [first, second](int i) -> ExplorerPanelViewState* {
        return i == 0 ? first : i == 1 ? second : nullptr;
    };
    ExplorerNavigation::closeRemoteTabs(s("local"), 2, panels);
    // Local Disk stays although it browses the local files: it is not a tab of the remote named
    // "local".
    EXPECT_EQ(tabLabels(*first), (QStringList { s("Local Disk"), s("secret") }));
    EXPECT_EQ(tabLabels(*second), QStringList { s("mem") });
    // Only the shown panels are touched.
    ExplorerNavigation::closeRemoteTabs(s("mem"), 1, panels);
    // With a count of 1 only index 0 is visited, so the "mem" tab in the second panel survives.
    EXPECT_EQ(tabLabels(*second), QStringList { s("mem") });
    // The lists are saved without the closed tabs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preferences.getStringList(s("tabs_0")) == QStringList { s("secret/crypt/null") }; }, 5000))
        << preferences.getStringList(s("tabs_0")).value_or(QStringList { s("(none)") }).join(s(",")).toStdString();
    EXPECT_EQ(preferences.getStringList(s("tabs_1")), QStringList { s("mem/memory/null") });
}

// Feeds mount lists to the panel by emitting the poller's signal, so no real share is needed.
TEST_F(ExplorerPanelViewTest, TheSystemsSharesArePolledFromTheFirstPanelAndShownAsLocalRoots)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { true, 0, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    // Creating the first panel is enough to start the poller; the test never starts it itself.
    EXPECT_TRUE(SmbMountsPoller::instance().isStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tabsRestored(); }, 20000));
    // Fixes the answer for this test, so the roots do not depend on the system it runs on.
    panel->tabs().showsLocalVolumes = [] { return true; };

    // A poll that finds a share gives the local disk tab and its view a root.
    const QList<SmbMount> shares { SmbMount { s("//nas/media"), s("/mnt/nas media"), QString(), {} } };
    emit SmbMountsPoller::instance().mountsChanged(shares);
    // Taken after the signal and not used again after the next one, which changes the roots; the
    // later check reads them afresh.
    const QList<RemoteItem>& roots = panel->tabs().tabs().first().rootItems;
    ASSERT_EQ(roots.size(), 2);
    // The mount point loses its leading slash, since a root's path is relative to the local file
    // system: "/mnt/nas media" becomes "mnt/nas media". The share's own name is what the user
    // sees.
    EXPECT_EQ(roots.at(1).path, s("mnt/nas media"));
    EXPECT_EQ(roots.at(1).displayName, s("//nas/media"));
    ExplorerView* view = panel->viewOf(panel->tabs().tabs().first().id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rootFolders().size(), 2);
    // The share is unmounted: its root goes.
    emit SmbMountsPoller::instance().mountsChanged({});
    EXPECT_EQ(panel->tabs().tabs().first().rootItems.size(), 1);
    EXPECT_EQ(view->rootFolders().size(), 1);
}

namespace {

class ExplorerPanelWindowsDaemonTest : public test::ApiFakeServerTest {};

} // namespace

// Fakes a daemon on Windows that has two drives, whatever system the test itself runs on.
TEST_F(ExplorerPanelWindowsDaemonTest, TheLocalDiskTabShowsEveryDriveTheDaemonAnswersFor)
{
    // Set before the panel exists, because the panel looks for drives as soon as it restores its
    // tabs.
    controller.selectedConnection()->setOs(s("windows"));
    // Only C: and E: report their space; any other letter gets an error with status 500, which
    // must leave that drive out without spoiling the rest.
    server.route("POST", s("/core/du"), [](const test::FakeHttpServer::Request& request) {
        const std::string dir = request.json().value("dir", "");
        if (dir == "C:" || dir == "E:")
            return test::FakeHttpServer::Response::json(
                { { "dir", dir }, { "info", { { "Available", 100 }, { "Free", 100 }, { "Total", 200 } } } });
        return test::FakeHttpServer::Response::json({ { "error", "no such drive" } }, 500);
    });
    QWidget window;
    window.resize(900, 600);
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { true, 0, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    // Joins name and path with a bar, so "C:/|" means the root "C:/" with an empty path. The list
    // is checked first because first() must not be called on an empty one.
    const auto driveRoots = [panel] {
        QStringList names;
        if (!panel->tabs().tabs().isEmpty()) {
            for (const RemoteItem& root : panel->tabs().tabs().first().rootItems)
                names.append(root.remoteName + s("|") + root.path);
        }
        return names;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return driveRoots() == QStringList { s("C:/|"), s("E:/|") }; }, 20000))
        << driveRoots().join(s(", ")).toStdString();
    // One request for each letter from A to Z, with none repeated.
    EXPECT_EQ(server.requestsTo(s("/core/du")).size(), 26);
    EXPECT_TRUE(test::appLogMessages().contains(s("local tab refresh: drives=[C:, E:]")));
    // The tab keeps its place and its label; its view browses both drives.
    EXPECT_EQ(tabLabels(*panel), QStringList { s("Local Disk") });
    EXPECT_TRUE(panel->tabs().isFixed(0));
    ExplorerView* view = panel->selectedView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rootFolders().size(), 2);
}
