#pragma once

// How other screens open a remote or a folder in the explorer: the panel is
// chosen here, the panel's own operations do the rest.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class ExplorerPanelViewState;

struct ExplorerNavigation {
    using PanelLookup = std::function<ExplorerPanelViewState*(int index)>;
    // How many panel handles exist (index 2 is never shown).
    static constexpr int kPanelHandleCount = 3;

    // The panel for a folder: the preferred one when it is shown and exists;
    // else the first that has a tab of the remote; else the last shown one.
    // None when that panel does not exist. count: the shown panels.
    static ExplorerPanelViewState* panelForPath(const QString& remoteName, std::optional<int> preferPanelIndex, int count,
                                            const PanelLookup& panelAt);

    // Opens remoteName:path in the panel panelForPath chooses.
    static void openRemotePathInExplorer(const QString& remoteName, const QString& path,
                                         std::optional<int> preferPanelIndex = std::nullopt);
    // The same for callers that await.
    static QCoro::Task<void> openRemotePath(QString remoteName, QString path,
                                            std::optional<int> preferPanelIndex = std::nullopt);
    // A newly made remote opens at its root in the target panel.
    static void openNewRemoteInExplorer(const QString& remoteName, std::optional<int> preferPanelIndex = std::nullopt);
    // A remote card's open button: a new tab of the remote in the target panel.
    static void addRemoteTabInExplorer(const QString& remoteName, std::optional<int> preferPanelIndex = std::nullopt);
    // A deleted remote: its tabs close in every shown panel of this window.
    static void closeRemoteTabs(const QString& remoteName, int count, const PanelLookup& panelAt);
    static void closeRemoteTabsInExplorer(const QString& remoteName);
};

} // namespace cirrodesk
