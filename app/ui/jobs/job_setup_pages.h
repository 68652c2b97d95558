#pragma once

// The first two steps of the job dialog: the job's name and kind, and its
// storage (source, destination, further destinations, direction, empty
// folders and the notice of the kind). Both read and write the dialog's
// JobEditorState.

#include "jobs/job_editor_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace cirrodesk {

// The name field keeps only these characters and at most 80 of them.
QString filterJobNameInput(const QString& text);
// Applies filterJobNameInput to every edit of the field; `notice`, when
// given, says which typed characters were left out.
void installJobNameFilter(QLineEdit* field, QLabel* notice = nullptr);

class JobSetupPage : public QWidget {
    Q_OBJECT
public:
    JobSetupPage(JobEditorState& state, std::function<void()> onTypeChanged, QWidget* parent = nullptr);
    // Shows the state's name and kind.
    void refresh();
    QLineEdit* nameField() const { return _name; }
    // Says which typed characters the name field left out.
    QLabel* nameNotice() const { return _nameNotice; }
    QRadioButton* typeButton(JobDialogType type) const;

private:
    JobEditorState& _state;
    std::function<void()> _onTypeChanged;
    QLineEdit* _name = nullptr;
    QLabel* _nameNotice = nullptr;
    QButtonGroup* _types = nullptr;
};

class JobStoragePage : public QWidget {
    Q_OBJECT
public:
    JobStoragePage(JobEditorState& state, QWidget* parent = nullptr);
    // Builds the page anew from the state.
    void refresh();

    // The parts, for tests.
    QLineEdit* sourceRemoteField() const { return _sourceRemote; }
    QLineEdit* sourcePathField() const { return _sourcePath; }
    QLineEdit* destinationRemoteField() const { return _destinationRemote; }
    QLineEdit* destinationPathField() const { return _destinationPath; }
    QPushButton* swapButton() const { return _swap; }
    QPushButton* addDestinationButton() const { return _addDestination; }
    QList<QLineEdit*> destinationRemoteFields() const { return _extraRemotes; }
    QList<QLineEdit*> destinationPathFields() const { return _extraPaths; }
    QList<QPushButton*> removeButtons() const { return _removeButtons; }
    QRadioButton* directionButton(int direction) const;
    QCheckBox* createEmptyDirBox() const { return _createEmptyDir; }
    QLabel* noticeLabel() const { return _notice; }
    bool noticeIsWarning() const { return _noticeWarning; }

private:
    enum class RowSide { source, destination, extra };
    QWidget* buildRow(const QString& label, RowSide side, int extraIndex);
    QWidget* buildNotice();
    void updatePhotosNotice();
    void selectFolder(RowSide side, int extraIndex);
    void addDestination();

    JobEditorState& _state;
    QWidget* _content = nullptr;
    QLineEdit* _sourceRemote = nullptr;
    QLineEdit* _sourcePath = nullptr;
    QLineEdit* _destinationRemote = nullptr;
    QLineEdit* _destinationPath = nullptr;
    QPushButton* _swap = nullptr;
    QPushButton* _addDestination = nullptr;
    QList<QLineEdit*> _extraRemotes;
    QList<QLineEdit*> _extraPaths;
    QList<QPushButton*> _removeButtons;
    QButtonGroup* _directions = nullptr;
    QCheckBox* _createEmptyDir = nullptr;
    QLabel* _notice = nullptr;
    bool _noticeWarning = false;
    QPointer<QWidget> _photosNotice;
};

} // namespace cirrodesk
