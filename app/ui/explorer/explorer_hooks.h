#pragma once

#include "base/hook.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// What the explorer needs of screens that are built elsewhere.
struct ExplorerHooks {
    // Opens the remote editor for a remote; true when the remote was saved.
    static inline Hook<QCoro::Task<bool>(QPointer<QWidget> context, QString remoteName)> editRemote {
        "ExplorerHooks::editRemote",
        [](QPointer<QWidget>, QString) -> QCoro::Task<bool> { co_return false; } };
    // Opens the new-remote dialog; a remote made there opens in that panel.
    static inline Hook<void(QWidget* context, int openInPanelIndex)> showNewRemoteDialog {
        "ExplorerHooks::showNewRemoteDialog", [](QWidget*, int) {} };
    // Opens the mount dialog for the explorer panel's current remote.
    static inline Hook<void(QWidget* context, int panelIndex)> showMountDialog {
        "ExplorerHooks::showMountDialog", [](QWidget*, int) {} };
};

} // namespace cirrodesk
