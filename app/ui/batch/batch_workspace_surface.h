#pragma once

// What the batch workspace's operations need of the workspace besides its
// state: the widget their dialogs and notices belong to, a short notice, and
// word of what they changed that the state does not hold.

class QString;
class QWidget;

namespace cirrodesk {

class BatchWorkspaceSurface {
public:
    // The parent of the dialogs the operations open.
    virtual QWidget* surfaceWidget() = 0;
    // A short notice over the window; nothing while the workspace is hidden.
    virtual void showSnack(const QString& message) = 0;
    // A save stored the batch.
    virtual void batchSaved() = 0;
    // An import or a template replaced the whole batch.
    virtual void contentReplaced() = 0;
    // A user template was saved.
    virtual void userTemplateAdded() = 0;

protected:
    ~BatchWorkspaceSurface() = default;
};

} // namespace cirrodesk
