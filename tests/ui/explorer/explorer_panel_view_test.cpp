#include "ui/explorer/explorer_panel_view.h"

#include "support/api_test_fixture.h"
#include "support/text.h"
#include "ui/components/custom_tab_item.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_view.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

QStringList tabLabels(const ExplorerPanelView& panel)
{
    QStringList labels;
    for (const CustomTabItem* item : panel.tabItems())
        labels.append(item->label());
    return labels;
}

class ExplorerPanelViewTest : public test::ApiDaemonTest {};

} // namespace

TEST_F(ExplorerPanelViewTest, TwoPanelsRestoreTheirTabsAndBrowse)
{
    const QDir root(daemon.localRoot());
    for (const char* dir : { "Documents", "Photos", "Music" })
        ASSERT_TRUE(root.mkpath(s(dir)));
    for (const char* name : { "notes.txt", "report.pdf", "budget.xlsx" }) {
        QFile file(root.filePath(s(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
    }
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "secret:" }, { "remote", "private" } }).ok());
    preferences.setStringList(s("tabs_0"), { s("local/alias/null"), s("gone/drive/null") });
    preferences.setString(s("tabs_0_selected"), s("local"));
    preferences.setStringList(s("tabs_1"), { s("secret/crypt/null"), s("local/alias/null") });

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leftView->listView()->state()->isLoading(); }, 20000));
    EXPECT_EQ(leftView->pathEdit()->text(), s("Documents"));
    EXPECT_EQ(leftView->listView()->table()->model()->index(0, 0).data().toString(), s(".."));
    leftView->onFolderSelectedByListView(leftView->listView()->state()->children().at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leftView->listView()->state()->isLoading(); }, 20000));
    EXPECT_EQ(leftView->pathEdit()->text(), QString());

    // A tab moved to the front of the second panel keeps its view and is saved.
    right->tabs().reorderTab(1, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabLabels(*right), (QStringList { s("local"), s("secret") }));
    EXPECT_EQ(preferences.getStringList(s("tabs_1")), (QStringList { s("local/alias/null"), s("secret/crypt/null") }));

    if (const QByteArray path = qgetenv("CIRRODESK_EXPLORER_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path)));
    }
}

TEST(ExplorerPanelViewMath, TabWidthAndTargetPanel)
{
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(632, 0), 150);
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(632, 5), 120);
    EXPECT_EQ(ExplorerPanelView::calculateTabWidth(800, 5), 150);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(std::nullopt, 2, 5), 0);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(1, 2, std::nullopt), 1);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(1, 1, std::nullopt), 0);
    EXPECT_EQ(ExplorerPanelView::targetPanelIndex(0, 2, 1), 1);
}
