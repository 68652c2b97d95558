#pragma once

// The three steps that choose a remote and a folder on it: the source and
// destination of a backup, sync or compare, and what the browse task opens.
// One layout filled from the wizard state; every choice is written into the
// state at once.

#include <QWidget>

class QLabel;

namespace cirrodesk {

class WizardController;
class WizardErrorBanner;
class WizardFolderList;
class WizardRemoteChips;

enum class WizardRemotePathKind { source, dest, browse };

class WizardRemotePathStep : public QWidget {
    Q_OBJECT
public:
    WizardRemotePathStep(WizardController& controller, WizardRemotePathKind kind, QWidget* parent = nullptr);

    WizardRemotePathKind kind() const { return _kind; }
    WizardRemoteChips* chips() const { return _chips; }
    WizardFolderList* folderList() const { return _folders; }
    // The refusal of a sync into a local root (destination step only).
    QWidget* syncRootNotice() const { return _syncRootNotice; }

private:
    void refresh();
    QString remoteOf() const;
    QString pathOf() const;
    void selectRemote(const QString& remote);
    void navigate(const QString& remote, const QString& path);

    WizardController& _controller;
    WizardRemotePathKind _kind;
    WizardRemoteChips* _chips = nullptr;
    WizardFolderList* _folders = nullptr;
    QWidget* _photosNotice = nullptr;
    QWidget* _syncRootNotice = nullptr;
};

} // namespace cirrodesk
