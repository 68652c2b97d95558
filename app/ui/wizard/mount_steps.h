#pragma once

// The mount task's steps before the execute step: the remote folder to mount,
// how it is mounted (volume name, mount type, read-only, network drive, cache
// mode) and a last look at everything. Every choice goes straight into the
// wizard state; nothing is stored or sent to rclone before the execute step.
// The mount point step, with its checks, is in mount_point_step.h.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QComboBox;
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
