// The main page's tray actions: which panel an opened remote lands in, and
// the page as the tray menu's listener.
#include "ui/shell/main_page_tray.h"

#include "base/global.h"
#include "ui/shell/explorer_panel_slot.h"
#include "ui/shell/tray_controller.h"

#include "support/await_task.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// A shown panel with the remote tabs it has open; records what it is asked.
class TrayRecordingPanel : public ExplorerPanelViewState {
public:
    // Takes the list by value and moves it into the member of the same name; in the initialiser
    // the inner name is the parameter.
    explicit TrayRecordingPanel(QStringList open)
        : open(std::move(open))
    {
    }
    bool tabsRestored() const override { return true; }
    void resetTabs() override {}
    // The "select " and "add " prefixes let one list record both which call came and in what
    // order.
    void selectOrAddTabUsingRemoteName(const QString& name) override { calls.append(QStringLiteral("select ") + name); }
    void removeTabByIndex(int, bool) override {}
    void addTabWithRootItems(const QList<RemoteItem>&, const QString&, int) override {}
    void saveTabs() override {}
    // Matches the whole name, so an open "my" does not count as "my-drive".
    bool isRemoteTabOpen(const QString& name) const override { return open.contains(name); }
    void addTab(const QString& name) override { calls.append(QStringLiteral("add ") + name); }

    QStringList open;
    QStringList calls;
};

// Runs a table of cases, each with two fresh panels, and compares the complete call lists. An
// expected empty list therefore also proves that the other panel was left alone.
TEST(MainPageTrayTest, AnOpenedRemoteSelectsItsTabWhereItIsOpenElseOpensInTheLastShownPanel)
{
    struct Case {
        const char* name;
        QStringList openInFirst;
        QStringList openInSecond;
        // Number of panels on show, 1 or 2; the last shown one has index shown - 1.
        int shown;
        QStringList firstCalls;
        QStringList secondCalls;
    };
    const QString r = QStringLiteral("my-drive");
    const Case cases[] = {
        { "open in the second panel only", {}, { r }, 2, {}, { "select my-drive" } },
        { "open in both", { r }, { r }, 2, { "select my-drive" }, {} },
        { "open nowhere, one panel", {}, {}, 1, { "add my-drive" }, {} },
        { "open nowhere, two panels", {}, {}, 2, {}, { "add my-drive" } },
        // The second panel's tab does not count while only one panel shows.
        { "open in the hidden second panel", {}, { r }, 1, { "add my-drive" }, {} },
        { "another remote is open", { QStringLiteral("my") }, {}, 2, {}, { "add my-drive" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrayRecordingPanel first(c.openInFirst);
        TrayRecordingPanel second(c.openInSecond);
        const int shown = c.shown;
        // Answers null from index shown upwards, as for a panel that is not there. With shown = 1,
        // index 1 gives null even though the second panel has the tab, so the remote must be added
        // to the first.
        MainPageTrayActions::openRemoteInPanels(r, shown, [&](int index) -> ExplorerPanelViewState* {
            if (index >= shown)
                return nullptr;
            return index == 0 ? &first : index == 1 ? &second : nullptr;
        });
        EXPECT_EQ(first.calls, c.firstCalls);
        EXPECT_EQ(second.calls, c.secondCalls);
    }
}

TEST(MainPageTrayTest, TheListeningPageGetsTheEntriesWithTheWholeTextAfterThePrefix)
{
    Global::resetForTests();
    Global::setWindowId(0);
    QStringList opened;
    QStringList mountItems;
    // The hook takes its text by value, so the coroutine owns its copy however long it runs.
    TrayController::openRemote = [&opened](QString name) -> QCoro::Task<void> {
        opened.append(name);
        co_return;
    };
    TrayController::mountItem = [&mountItems](QString text) -> QCoro::Task<void> {
        mountItems.append(text);
        co_return;
    };

    // No page listens yet: a pick does nothing.
    test::awaitTask(MainPageTrayActions::onTrayMenuItemClick(QStringLiteral("open-remote-my-drive")));
    EXPECT_TRUE(opened.isEmpty());

    {
        // The inner scope sets the page's lifetime: it is destroyed at the closing brace, before
        // the last check.
        QObject page;
        MainPageTrayActions::registerListener(page);
        EXPECT_TRUE(MainPageTrayActions::listening());
        // Names with further hyphens show that the text is cut right after the prefix:
        // "open-remote-a-b-c" gives "a-b-c", and "mount-remote-unmount-all" gives "unmount-all".
        // The last key has neither prefix and must reach neither list.
        const QStringList keys { QStringLiteral("open-remote-my-drive"), QStringLiteral("open-remote-a-b-c"),
                                 QStringLiteral("mount-remote-12"), QStringLiteral("mount-remote-unmount-all"),
                                 QStringLiteral("mount-remote-new-mount"), QStringLiteral("something-else") };
        for (const QString& key : keys)
            test::awaitTask(MainPageTrayActions::onTrayMenuItemClick(key));
        EXPECT_EQ(opened, (QStringList { "my-drive", "a-b-c" }));
        EXPECT_EQ(mountItems, (QStringList { "12", "unmount-all", "new-mount" }));
        MainPageTrayActions::unregisterListener(page);
        EXPECT_FALSE(MainPageTrayActions::listening());
        // Registers again so that the page is destroyed while still listening. Without this, the
        // check after the block would merely repeat the result of unregisterListener.
        MainPageTrayActions::registerListener(page);
    }
    // A page that went away listens no more.
    EXPECT_FALSE(MainPageTrayActions::listening());
    Global::resetForTests();
}

} // namespace
