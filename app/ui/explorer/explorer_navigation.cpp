/*
 * Chooses an explorer panel for a request from elsewhere in the program and hands the work to it.
 * Opening a path goes through panelForPath, which looks for a panel that already has the remote; a
 * new remote or tab goes through explorerNavigationTarget, which falls back to the active panel.
 * Either way nothing happens when the chosen panel does not exist.
 */
#include "ui/explorer/explorer_navigation.h"

#include "ui/explorer/explorer_panel_view.h"
#include "ui/shell/main_page.h"

namespace cirrodesk {

namespace {

ExplorerPanelViewState* explorerNavigationTarget(std::optional<int> preferPanelIndex)
{
    const int index = ExplorerPanelView::targetPanelIndex(ExplorerPanelView::activePanelIndex,
                                                          MainPage::shownPanelCount(), preferPanelIndex);
    return MainPage::explorerPanel(index);
}

} // namespace

ExplorerPanelViewState* ExplorerNavigation::panelForPath(const QString& remoteName, std::optional<int> preferPanelIndex,
                                                     int count, const PanelLookup& panelAt)
{
    // With a count of 2, a preferred index of 2 fails here and the search below decides.
    if (preferPanelIndex && *preferPanelIndex >= 0 && *preferPanelIndex < count
        && *preferPanelIndex < kPanelHandleCount) {
        if (ExplorerPanelViewState* preferred = panelAt(*preferPanelIndex))
            return preferred;
    }
    // The lowest index wins when several panels have a tab of the remote. Missing panels are
    // skipped.
    for (int i = 0; i < count && i < kPanelHandleCount; ++i) {
        ExplorerPanelViewState* panel = panelAt(i);
        if (panel && panel->isRemoteTabOpen(remoteName))
            return panel;
    }
    // A count of 2 gives panel 1; a count of 0 gives -1 and so no panel, and a count of 4 gives 3,
    // which lies past the handles 0 to 2.
    const int last = count - 1;
    if (last < 0 || last >= kPanelHandleCount)
        return nullptr;
    return panelAt(last);
}

void ExplorerNavigation::openRemotePathInExplorer(const QString& remoteName, const QString& path,
                                                  std::optional<int> preferPanelIndex)
{
    if (ExplorerPanelViewState* panel
        = panelForPath(remoteName, preferPanelIndex, MainPage::shownPanelCount(), &MainPage::explorerPanel))
        panel->openRemoteFolder(remoteName, path);
}

// The strings are taken by value so that the coroutine frame owns them. Nothing is awaited, so the
// folder is opened in one go.
QCoro::Task<void> ExplorerNavigation::openRemotePath(QString remoteName, QString path,
                                                     std::optional<int> preferPanelIndex)
{
    openRemotePathInExplorer(remoteName, path, preferPanelIndex);
    co_return;
}

void ExplorerNavigation::openNewRemoteInExplorer(const QString& remoteName, std::optional<int> preferPanelIndex)
{
    if (remoteName.isEmpty())
        return;
    if (ExplorerPanelViewState* panel = explorerNavigationTarget(preferPanelIndex))
        panel->openRemoteFolder(remoteName, QString());
}

void ExplorerNavigation::addRemoteTabInExplorer(const QString& remoteName, std::optional<int> preferPanelIndex)
{
    if (remoteName.isEmpty())
        return;
    if (ExplorerPanelViewState* panel = explorerNavigationTarget(preferPanelIndex))
        panel->addTab(remoteName);
}

void ExplorerNavigation::closeRemoteTabs(const QString& remoteName, int count, const PanelLookup& panelAt)
{
    if (remoteName.isEmpty())
        return;
    for (int i = 0; i < count && i < kPanelHandleCount; ++i) {
        if (ExplorerPanelViewState* panel = panelAt(i))
            panel->removeTabsOfRemote(remoteName);
    }
}

void ExplorerNavigation::closeRemoteTabsInExplorer(const QString& remoteName)
{
    closeRemoteTabs(remoteName, MainPage::shownPanelCount(), &MainPage::explorerPanel);
}

} // namespace cirrodesk
