#pragma once

// Moving a batch between machines: the workspace's Export (a batch file or a
// runnable bash script, through the export dialog and the save panel) and
// Import (a batch file replacing the batch being edited). Each works on the
// workspace's state and shows its outcome on the workspace's surface; the
// forms that take the view hand over its own.

#include "batch/batch_file.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class BatchWorkspaceState;
class BatchWorkspaceSurface;
class BatchWorkspaceView;

struct BatchWorkspaceFiles {
    // The batch being edited as a batch file holds it.
    static BatchFileContent content(const BatchWorkspaceView& view);
    // The export dialog, the save panel (asking before it replaces a file)
    // and the write; the outcome is shown as a notice.
    static QCoro::Task<void> exportBatchFile(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface);
    static QCoro::Task<void> exportBatchFile(QPointer<BatchWorkspaceView> view);
    // The open panel, the read, a question when unsaved changes would be
    // replaced, the new content, and a list of what would run unattended.
    static QCoro::Task<void> importBatchFile(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface);
    static QCoro::Task<void> importBatchFile(QPointer<BatchWorkspaceView> view);
    // Puts an imported batch into the workspace (no question asked).
    static void applyImport(BatchWorkspaceState& state, BatchWorkspaceSurface& surface, const BatchFileContent& content);
    static void applyImport(BatchWorkspaceView& view, const BatchFileContent& content);
};

} // namespace cirrodesk
