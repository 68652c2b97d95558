#pragma once

// The remote folder browse dialog as the folder picker of the job dialog and
// of the remote form: it opens on the given remote (a local root such as "/"
// opens on the explorer's local disk) at the given folder.

#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/remotes/upstreams_editor.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace cirrodesk {

// The record the dialog starts on for a remote name; none when the name is
// unknown.
std::optional<RemoteItem> browseStartRemote(const QString& remote);

// A folder: (remote name, path below its root), "/" as the remote of a local
// disk; none when the dialog was closed without one.
QCoro::Task<std::optional<std::pair<QString, QString>>> pickJobFolder(QPointer<QWidget> context,
                                                                     std::optional<QString> remote, QString path);

// The same as the remote form's value parts: a local folder is the remote
// "/" and its path, flagged local.
QCoro::Task<std::optional<PickedRemoteFolder>> pickRemoteFormFolder(QPointer<QWidget> context,
                                                                    std::optional<QString> remote, QString path);

} // namespace cirrodesk
