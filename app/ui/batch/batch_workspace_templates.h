#pragma once

// The templates of the batch workspace: applying one, saving the batch as a
// user template, deleting a user template, and the Templates, Import,
// Export and Save as Template buttons of the action bar. Each works on the
// workspace's state and shows its outcome on the workspace's surface; the
// forms that take the view hand over its own.

#include "batch/batch_template.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace cirrodesk {

class BatchWorkspaceActionBar;
class BatchWorkspaceState;
class BatchWorkspaceSurface;
class BatchWorkspaceView;

// The buttons addFileActions puts into the action bar.
struct BatchWorkspaceFileButtons {
    QPushButton* templates = nullptr;
    QPushButton* importFile = nullptr;
    QPushButton* exportFile = nullptr;
    QPushButton* saveAsTemplate = nullptr;
};

struct BatchWorkspaceTemplates {
    // Asks first when unsaved changes would be replaced.
    static QCoro::Task<void> applyTemplate(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface,
                                           QString id);
    static QCoro::Task<void> applyTemplate(QPointer<BatchWorkspaceView> view, QString id);
    static QCoro::Task<void> saveCurrentAsTemplate(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface);
    static QCoro::Task<void> saveCurrentAsTemplate(QPointer<BatchWorkspaceView> view);
    static QCoro::Task<void> deleteUserTemplate(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface,
                                                QString id);
    static QCoro::Task<void> deleteUserTemplate(QPointer<BatchWorkspaceView> view, QString id);
    // Reads the stored user templates into the workspace.
    static void loadUserTemplates(BatchWorkspaceView& view);
    // Asks whether unsaved changes may be replaced; true at once when there
    // are none.
    static QCoro::Task<bool> confirmReplacingChanges(QPointer<BatchWorkspaceState> state,
                                                    BatchWorkspaceSurface* surface);
    // The Templates, Import, Export and Save as Template buttons.
    static BatchWorkspaceFileButtons addFileActions(BatchWorkspaceActionBar& bar);
};

} // namespace cirrodesk
