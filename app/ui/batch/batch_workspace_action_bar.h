#pragma once

// The batch workspace's action bar: a group of template and file actions,
// and the Dry Run, Run and Save buttons of the batch as edited. In the
// compact layout the first group stands above the second; otherwise it fills
// the row and the second follows after a separator. Each group wraps onto
// further lines when it does not fit.

#include <QTimer>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QPushButton;

namespace cirrodesk {

class FlowLayout;

class BatchWorkspaceActionBar : public QWidget {
    Q_OBJECT
public:
    explicit BatchWorkspaceActionBar(QWidget* parent = nullptr);

    // The left group: small text buttons with an icon, added by the features
    // that own them.
    QWidget* fileGroup() const { return _fileGroup; }
    void addFileAction(QWidget* button);

    QPushButton* dryRunButton() const { return _dryRun; }
    QPushButton* runButton() const { return _run; }
    QPushButton* saveButton() const { return _save; }

    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    // Dry Run and Run are usable unless a save runs; Save when canSave. While
    // a save runs, Save reads "Save..." with a spinning symbol for its icon.
    void setState(bool saving, bool canSave);

private:
    void arrange();
    void paintSaveIcon();

    QWidget* _fileGroup = nullptr;
    FlowLayout* _fileFlow = nullptr;
    QWidget* _mainGroup = nullptr;
    QFrame* _separator = nullptr;
    QBoxLayout* _layout = nullptr;
    QPushButton* _dryRun = nullptr;
    QPushButton* _run = nullptr;
    QPushButton* _save = nullptr;
    QTimer _spin;
    int _spinAngle = 0;
    bool _compact = false;
    bool _saving = false;
    bool _canSave = false;
};

} // namespace cirrodesk
