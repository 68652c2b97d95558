/*
 * Checks how a panel's tabs are moved, closed, selected, saved to preferences and loaded again, by
 * comparing label lists and stored strings. The PanelTabsTest cases begin with tabs added in
 * memory by makeTabs, while the PanelTabsDaemonTest cases store a list first and await start(),
 * which loads it. Saving is deferred, so the event loop must run between saveTabs() and reading
 * the preferences. The window id is global state that chooses the preference key, so a test that
 * changes it has to set it back.
 */
#include "explorer/panel_tabs.h"

#include "base/global.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::appLogMessages;
using cirrodesk::test::s;

namespace {

// Keeps the order of the tabs, so one comparison checks both which tabs exist and where they
// stand.
QStringList labelsOf(const PanelTabs& tabs)
{
    QStringList labels;
    for (const ExplorerTabViewContent& tab : tabs.tabs())
        labels.append(tab.tabLabel);
    return labels;
}

// Tabs of a first panel [L, A, B, C] (L the local disk) or of a second
// panel [A, B, C].
class PanelTabsTest : public test::ApiTest {
protected:
    // start() is not called, so the panel holds only what is added here. Indexes differ by panel:
    // A is at 1 behind the local disk tab in the first panel, but at 0 in the second.
    std::unique_ptr<PanelTabs> makeTabs(bool first)
    {
        auto tabs = std::make_unique<PanelTabs>(first ? 0 : 1, first, preferences);
        tabs->remoteRecord = [](const QString&) { return std::nullopt; };
        if (first)
            tabs->addTabWithRootItems({ RemoteItem::localEntry(s("/"), s("/")) }, s("L"));
        for (const char* name : { "A", "B", "C" })
            tabs->addTabWithRootItems({ RemoteItem(s(name), s("drive")) });
        return tabs;
    }
    // Lets the deferred preference writes run.
    static void flushSaves() { QCoreApplication::processEvents(); }
};

// A move given by tab indexes and the labels expected afterwards. A refused move is written as the
// unchanged order. The index to may equal the number of tabs, which means behind the last one.
struct ReorderCase {
    const char* label;
    bool first;
    int from;
    int to;
    QStringList expected;
};

class PanelTabsReorder : public PanelTabsTest, public ::testing::WithParamInterface<ReorderCase> {};

} // namespace

TEST_P(PanelTabsReorder, MovesOrRefuses)
{
    const ReorderCase& c = GetParam();
    auto tabs = makeTabs(c.first);
    tabs->reorderTab(c.from, c.to);
    EXPECT_EQ(labelsOf(*tabs), c.expected) << c.label;
}

// In [L, A, B, C], moving 3 to 1 puts C before A, and moving 1 to 4 puts A at the end. Moves from
// or onto index 0 are refused there because the local disk tab holds it, while the second panel
// accepts index 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelTabsReorder,
    ::testing::Values(ReorderCase { "C on A", true, 3, 1, { s("L"), s("C"), s("A"), s("B") } },
                      ReorderCase { "A on add", true, 1, 4, { s("L"), s("B"), s("C"), s("A") } },
                      ReorderCase { "A on local", true, 1, 0, { s("L"), s("A"), s("B"), s("C") } },
                      ReorderCase { "local on B", true, 0, 2, { s("L"), s("A"), s("B"), s("C") } },
                      ReorderCase { "on itself", true, 2, 2, { s("L"), s("A"), s("B"), s("C") } },
                      ReorderCase { "second panel to 0", false, 2, 0, { s("C"), s("A"), s("B") } }));

TEST_F(PanelTabsTest, ClosingKeepsTheRightTabSelected)
{
    struct Case {
        int close;
        QString selected;
    };
    // B is selected at index 2 each time. Closing B itself selects its left neighbour A. Closing A
    // shifts B to index 1, so the selection has to follow the tab and not the number. Closing C
    // changes nothing for B.
    for (const Case& c : { Case { 2, s("A") }, Case { 1, s("B") }, Case { 3, s("B") } }) {
        auto tabs = makeTabs(true);
        tabs->selectTab(2, false);
        tabs->removeTabByIndex(c.close);
        ASSERT_NE(tabs->selectedTab(), nullptr);
        EXPECT_EQ(tabs->selectedTab()->tabLabel, c.selected) << c.close;
    }
    auto first = makeTabs(true);
    EXPECT_TRUE(first->isFixed(0));
    first->removeTabByIndex(0);
    first->resetTabs();
    EXPECT_EQ(labelsOf(*first).size(), 1); // only the local disk tab comes back
    auto second = makeTabs(false);
    // The second panel has no local disk tab, so its first tab is an ordinary one and can be
    // closed.
    EXPECT_FALSE(second->isFixed(0));
    second->removeTabByIndex(0);
    EXPECT_EQ(labelsOf(*second), (QStringList { s("B"), s("C") }));
    // An index past the end, here 7 with two tabs left, is ignored.
    second->removeTabByIndex(7);
    EXPECT_EQ(labelsOf(*second).size(), 2);
}

TEST_F(PanelTabsTest, SavedFormAndSecondaryWindowKeys)
{
    auto tabs = makeTabs(true);
    // Writes deferred while the tabs were added run now, ahead of the save that is checked.
    flushSaves();
    tabs->saveTabs();
    flushSaves();
    // The local disk tab is never saved; a remote without provider saves "null".
    EXPECT_EQ(preferences.getStringList(s("tabs_0")),
              (QStringList { s("A/drive/null"), s("B/drive/null"), s("C/drive/null") }));

    // Two secondary windows keep their own lists.
    for (int window : { 1, 2 }) {
        // The id becomes part of the key: panel 0 saves to "tabs_0_1" in window 1 and to
        // "tabs_0_2" in window 2, but to plain "tabs_0" in window 0.
        Global::setWindowId(window);
        auto own = std::make_unique<PanelTabs>(0, false, preferences);
        own->remoteRecord = [](const QString&) { return std::nullopt; };
        RemoteItem::Fields fields;
        fields.provider = s("AWS");
        own->addTabWithRootItems({ RemoteItem(QStringLiteral("w%1").arg(window), s("s3"), fields) });
        own->saveTabs();
        // Runs the deferred write while this window's id is still set and its tabs still exist.
        flushSaves();
    }
    Global::setWindowId(0);
    EXPECT_EQ(preferences.getStringList(s("tabs_0_1")), QStringList { s("w1/s3/AWS") });
    EXPECT_EQ(preferences.getStringList(s("tabs_0_2")), QStringList { s("w2/s3/AWS") });
    // The main window's three entries are untouched by the saves of the two others.
    EXPECT_EQ(preferences.getStringList(s("tabs_0")).value().size(), 3);
}

namespace {

class PanelTabsDaemonTest : public test::ApiDaemonTest {};

} // namespace

TEST_F(PanelTabsDaemonTest, SavedTabsComeBackAndMissingRemotesAreSkipped)
{
    // Entries read name/type/provider. "gone" is unknown to the daemon. The remote named "local"
    // is an ordinary alias and must not be taken for the local disk tab, whereas the stored "Local
    // Disk" entry must not produce a second one.
    preferences.setStringList(s("tabs_0"), { s("local/alias/null"), s("gone/drive/null"), s("secret/crypt/null"),
                                              s("photos/skyalbum/null"), s("Local Disk/local/null") });
    preferences.setString(s("tabs_0_selected"), s("secret"));
    PanelTabs tabs(0, true, preferences);
    tabs.remoteRecord = [](const QString&) { return std::nullopt; };
    test::awaitTask(tabs.start());

    EXPECT_TRUE(tabs.tabsLoaded());
    EXPECT_EQ(labelsOf(tabs), (QStringList { s("Local Disk"), s("local"), s("secret"), s("photos") }));
    EXPECT_TRUE(tabs.tabs().first().isLocal());
    // The selection is restored by name: "secret" was third in the stored list and is at index 2
    // only because "gone" dropped out and the local disk tab came in front.
    EXPECT_EQ(tabs.selectedTabIndex(), 2);
    EXPECT_TRUE(appLogMessages().contains(s("loadTabs: remote 'gone' not found, skipping.")));

    // Saving after a successful load writes only the remotes that were found, so "gone" leaves the
    // stored list here.
    tabs.saveTabs();
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences.getStringList(s("tabs_0")),
              (QStringList { s("local/alias/null"), s("secret/crypt/null"), s("photos/skyalbum/null") }));
    EXPECT_EQ(preferences.getString(s("tabs_0_selected")), s("secret"));
}

TEST_F(PanelTabsDaemonTest, AFailedRemoteListNeverErasesTheSavedTabs)
{
    const QStringList saved { s("local/alias/null"), s("elsewhere/sftp/null") };
    preferences.setStringList(s("tabs_1"), saved);
    // Stopped before start(), so the list of remotes cannot be fetched.
    daemon.stop();
    PanelTabs tabs(1, false, preferences);
    tabs.remoteRecord = [](const QString&) { return std::nullopt; };
    test::awaitTask(tabs.start());

    EXPECT_TRUE(tabs.tabsLoaded());
    // Without a list there is no telling which remotes are missing, so "elsewhere" is kept, unlike
    // "gone" in the test above. This is what lets the save below write back the same list.
    EXPECT_EQ(labelsOf(tabs), (QStringList { s("local"), s("elsewhere") }));
    tabs.saveTabs();
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences.getStringList(s("tabs_1")), saved);
}
