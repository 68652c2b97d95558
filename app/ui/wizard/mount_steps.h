#pragma once

// The mount task's steps before the execute step: the remote folder to mount,
// how it is mounted (volume name, mount type, read-only, network drive, cache
// mode) and a last look at everything. Every choice goes straight into the
// wizard state; nothing is stored or sent to rclone before the execute step.

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QSet>

#include "mounts/mount_point_checks.h"

#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QTimer;
class QLineEdit;
class QVBoxLayout;

namespace cirrodesk {

class WizardController;
class WizardFolderList;
class WizardRemoteChips;

class MountPathStep : public QWidget {
    Q_OBJECT
public:
    explicit MountPathStep(WizardController& controller, QWidget* parent = nullptr);
    WizardRemoteChips* chips() const { return _chips; }
    WizardFolderList* folders() const { return _folders; }

private:
    void refresh();

    WizardController& _controller;
    WizardRemoteChips* _chips = nullptr;
    WizardFolderList* _folders = nullptr;
};

class MountPointStep : public QWidget {
    Q_OBJECT
public:
    explicit MountPointStep(WizardController& controller, QWidget* parent = nullptr);
    ~MountPointStep() override;
    QLineEdit* field() const { return _field; }
    // The suggestions as shown, in order.
    QStringList suggestions() const { return _shownSuggestions; }
    // Sets the mount point as a tap, a browse or typing does.
    void setPath(const QString& text, bool moveCursorToEnd = false);
    void editManually();
    // No check is pending.
    bool isSettled() const;

private:
    static QCoro::Task<void> runCheck(QPointer<MountPointStep> self, QString path, int ticket);
    static QCoro::Task<void> judgeSystemSuggestion(QPointer<MountPointStep> self, QString name, QString candidate);
    static QCoro::Task<void> loadHostFacts(QPointer<MountPointStep> self);
    static QCoro::Task<void> browse(QPointer<MountPointStep> self);
    void scheduleCheck(const QString& text);
    void clearAnswer();
    void redraw();
    QString folderName() const;
    QString shownMountPoint() const;
    QString example() const;

    WizardController& _controller;
    bool _isWindows = false;
    bool _isLocal = true;
    QString _hostName;
    QString _hostOs;
    QString _home;
    std::optional<QString> _hostHome;
    std::optional<QString> _autoPreview;
    bool _autoPending = false;
    QTimer* _checkTimer = nullptr;
    // The text the timer checks when it fires.
    QString _pendingCheck;
    int _checkTicket = 0;
    int _checksRunning = 0; // checks in flight, stale ones included
    std::optional<MountPointProblemRecord> _problem;
    std::optional<MountPointProblemRecord> _notResponding;
    std::optional<std::pair<QString, QString>> _newFolder;
    std::optional<QString> _judgedFolderName;
    std::optional<QSet<QString>> _usableSystemSuggestions;
    QStringList _shownSuggestions;
    QLineEdit* _field = nullptr;
    QAction* _editAction = nullptr;
    QVBoxLayout* _answerBox = nullptr;
    QVBoxLayout* _suggestionBox = nullptr;
};

class MountOptionsStep : public QWidget {
    Q_OBJECT
public:
    explicit MountOptionsStep(WizardController& controller, QWidget* parent = nullptr);
    QLineEdit* volumeNameField() const { return _volumeName; }
    QComboBox* mountTypeDropdown() const { return _mountType; }
    bool mountTypesLoaded() const { return _loaded; }

private:
    static QCoro::Task<void> loadMountTypes(QPointer<MountOptionsStep> self);
    void refresh();

    WizardController& _controller;
    QLineEdit* _volumeName = nullptr;
    QComboBox* _mountType = nullptr;
    QWidget* _toggles = nullptr;
    QWidget* _cacheChips = nullptr;
    QVBoxLayout* _column = nullptr;
    QStringList _mountTypes;
    bool _loaded = false;
};

class MountReviewStep : public QWidget {
    Q_OBJECT
public:
    explicit MountReviewStep(WizardController& controller, QWidget* parent = nullptr);
};

} // namespace cirrodesk
