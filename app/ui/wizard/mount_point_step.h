#pragma once

// The mount task's mount point step: the folder the remote appears in, typed,
// browsed or taken from the suggestions, checked as it is typed (a pause after
// the last key) against the host it will be mounted on, with the answer and a
// way out (a new folder inside, another suggestion) shown under the field.

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "mounts/mount_point_checks.h"

#include <optional>
#include <utility>

class QAction;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace cirrodesk {

class WizardController;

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

} // namespace cirrodesk
