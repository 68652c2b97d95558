#pragma once

// The panel under the step editor with the rclone command line of every step:
// a header (title, Copy, a chevron) that expands and collapses it, and while
// expanded the preview text on a dark ground. Secret values are masked in
// what it shows and in what Copy puts on the clipboard.

#include "batch/batch_editor_step.h"
#include "batch/batch_step_command.h"

#include <QFrame>
#include <QList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cirrodesk {

class BatchCliPanel : public QFrame {
    Q_OBJECT
public:
    // steps: the steps of the editor, read at every refresh and copy; notice:
    // shows the workspace's transient notice.
    BatchCliPanel(std::function<QList<BatchEditorStep>()> steps, std::function<void(const QString&)> notice,
                  QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    // Brings the preview up to date while expanded (only the steps that
    // changed are built again); nothing while collapsed.
    void refresh();
    // The preview text on the clipboard and the notice "CLI copied.".
    void copyCli();

    QPushButton* copyButton() const { return _copy; }
    QPlainTextEdit* previewText() const { return _text; }
    // How many times the preview text was built (tests, benchmark).
    int buildCount() const { return _builds; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<QList<BatchEditorStep>()> _steps;
    std::function<void(const QString&)> _notice;
    bool _expanded = false;
    int _builds = 0;
    BatchCliPreviewBuilder _preview;
    QString _shown; // the text the preview shows (shares the builder's)
    QWidget* _header = nullptr;
    QLabel* _chevron = nullptr;
    QPushButton* _copy = nullptr;
    QPlainTextEdit* _text = nullptr;
};

} // namespace cirrodesk
