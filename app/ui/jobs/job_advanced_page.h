#pragma once

// The advanced step of the job dialog: performance numbers with the values
// they inherit, the safety options, backup versions with their clean-up,
// retries and custom flags. It reads and writes the dialog's JobEditorState.

#include "jobs/job_editor_state.h"
#include "jobs/job_flag_notes.h"
#include "rc/job_perf_settings.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace cirrodesk {

class CustomFlagsWarning;
class MultiThreadStreamsWarning;
class TrackRenamesWarning;

// A number field whose empty text inherits a value: the placeholder names
// it, and the arrows start from it.
class JobNumberField : public QWidget {
    Q_OBJECT
public:
    JobNumberField(const QString& title, const QString& subtitle, int minValue, std::function<void(const QString&)> onChanged,
                   QWidget* parent = nullptr);
    void setInherited(int value, const QString& placeholder);
    void setText(const QString& text);
    QLineEdit* field() const { return _field; }
    QToolButton* upButton() const { return _up; }
    QToolButton* downButton() const { return _down; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void step(int delta);

    // The field's width when its hint is short.
    static constexpr int kLeastFieldWidth = 160;

    QLineEdit* _field;
    QToolButton* _up;
    QToolButton* _down;
    int _inherited = 0;
    int _minValue;
    std::function<void(const QString&)> _onChanged;
};

class JobAdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit JobAdvancedPage(JobEditorState& state, QWidget* parent = nullptr);

    // Shows the state: the number fields' texts (after an edited job was
    // loaded), the inherited values and which parts apply to the kind.
    void loadFields();
    void refresh();

    // The problem the track-renames warning shows.
    static std::optional<TrackRenamesProblem> trackRenamesProblem(const JobEditorState& state);
    // The upload targets: the destination, then the source of a two-way sync.
    static QStringList uploadTargetRemotes(const JobEditorState& state);

    JobNumberField* transfers() const { return _transfers; }
    JobNumberField* multiThreadStreams() const { return _multiThread; }
    JobNumberField* uploadConcurrency() const { return _uploadConcurrency; }
    JobNumberField* checkers() const { return _checkers; }
    JobNumberField* retries() const { return _retries; }
    QCheckBox* resyncBox() const { return _resync; }
    QCheckBox* checksumBox() const { return _checksum; }
    QCheckBox* trackRenamesBox() const { return _trackRenames; }
    QCheckBox* forceSyncBox() const { return _forceSync; }
    QCheckBox* backupBox() const { return _backup; }
    QLineEdit* backupFolderField() const { return _backupFolder; }
    QLabel* backupExampleLabel() const { return _backupExample; }
    QCheckBox* retentionBox() const { return _retention; }
    QLineEdit* retentionCountField() const { return _retentionCount; }
    QLineEdit* customFlagsField() const { return _customFlags; }
    TrackRenamesWarning* trackRenamesWarning() const { return _trackRenamesWarning; }
    QWidget* backupSection() const { return _backupSection; }

private:
    QWidget* buildCheck(const QString& title, const QString& subtitle, QCheckBox** box, std::function<void(bool)> onChanged);
    QWidget* buildBackupSection();
    void refreshWarnings();
    void refreshBackup();
    void restoreDefaults();

    JobEditorState& _state;
    JobNumberField* _transfers = nullptr;
    JobNumberField* _multiThread = nullptr;
    MultiThreadStreamsWarning* _multiThreadWarning = nullptr;
    JobNumberField* _uploadConcurrency = nullptr;
    JobNumberField* _checkers = nullptr;
    JobNumberField* _retries = nullptr;
    QWidget* _resyncRow = nullptr;
    QCheckBox* _resync = nullptr;
    QCheckBox* _checksum = nullptr;
    QWidget* _trackRenamesRow = nullptr;
    QCheckBox* _trackRenames = nullptr;
    QWidget* _forceSyncRow = nullptr;
    QCheckBox* _forceSync = nullptr;
    QWidget* _backupSection = nullptr;
    QCheckBox* _backup = nullptr;
    QWidget* _backupDetails = nullptr;
    QLabel* _backupPrefix = nullptr;
    QLineEdit* _backupFolder = nullptr;
    QLabel* _backupExample = nullptr;
    QCheckBox* _retention = nullptr;
    QWidget* _retentionRow = nullptr;
    QLineEdit* _retentionCount = nullptr;
    QLineEdit* _customFlags = nullptr;
    CustomFlagsWarning* _customFlagsWarning = nullptr;
    TrackRenamesWarning* _trackRenamesWarning = nullptr;
};

} // namespace cirrodesk
