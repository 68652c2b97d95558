#pragma once

// The dialog that holds the batch workspace: a header with the batch icon,
// the title and a close button above the workspace. Closing it with unsaved
// changes (close button, Escape, the window's close) asks first.

#include "batch/batch_job.h"
#include "ui/batch/batch_workspace_view.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QToolButton;

namespace cirrodesk {

class BatchWorkspaceDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the workspace on a batch job (none: a new batch from the
    // defaults); onSaved after each save.
    static BatchWorkspaceDialog* show(QWidget* context, std::optional<BatchJob> initialJob,
                                      std::function<void()> onSaved, BatchWorkspaceDefaults defaults = {});
    // Reads the batch job with this id first (none: a new batch); a row that
    // is gone or cannot be read opens nothing and is logged.
    static QCoro::Task<QPointer<BatchWorkspaceDialog>> showStored(QPointer<QWidget> context,
                                                                   std::optional<qint64> batchJobId,
                                                                   std::function<void()> onSaved,
                                                                   BatchWorkspaceDefaults defaults);

    BatchWorkspaceView* view() const { return _view; }
    QToolButton* closeButton() const { return _close; }
    // Whether the discard question is open.
    bool isAskingToClose() const { return _askingToClose; }

    // The dialog's size for a window of this size and panel state.
    static QSize sizeFor(const QSize& window, bool templatePanelCollapsed);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    BatchWorkspaceDialog(std::optional<BatchJob> initialJob, std::function<void()> onSaved,
                         BatchWorkspaceDefaults defaults, QWidget* parent);
    static QCoro::Task<> confirmClose(QPointer<BatchWorkspaceDialog> dialog);
    void fitToWindow(bool animate);

    BatchWorkspaceView* _view = nullptr;
    QToolButton* _close = nullptr;
    bool _askingToClose = false;
    bool _closeConfirmed = false;
};

} // namespace cirrodesk
