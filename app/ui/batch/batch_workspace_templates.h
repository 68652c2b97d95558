#pragma once

// The templates of the batch workspace: applying one, saving the batch as a
// user template, deleting a user template, and the Templates, Import,
// Export and Save as Template buttons of the action bar.

#include "batch/batch_template.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QBoxLayout;
class QWidget;

namespace cirrodesk {

class BatchWorkspaceActionBar;
class BatchWorkspaceView;

struct BatchWorkspaceTemplates {
    // Built-in templates followed by the user templates.
    static QList<BatchTemplate> allTemplates(const BatchWorkspaceView& view);
    // Asks first when unsaved changes would be replaced.
    static QCoro::Task<void> applyTemplate(QPointer<BatchWorkspaceView> view, QString id);
    // Replaces the workspace content by the template (no question asked).
    static void applyTemplateNow(BatchWorkspaceView& view, const BatchTemplate& batchTemplate);
    static QCoro::Task<void> saveCurrentAsTemplate(QPointer<BatchWorkspaceView> view);
    static QCoro::Task<void> deleteUserTemplate(QPointer<BatchWorkspaceView> view, QString id);
    // Reads the stored user templates into the workspace.
    static void loadUserTemplates(BatchWorkspaceView& view);
    // Asks whether unsaved changes may be replaced; true at once when there
    // are none.
    static QCoro::Task<bool> confirmReplacingChanges(QPointer<BatchWorkspaceView> view);
    // The Templates, Import, Export and Save as Template buttons.
    static void addFileActions(BatchWorkspaceView& view, BatchWorkspaceActionBar& bar);
};

} // namespace cirrodesk
