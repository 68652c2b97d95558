#pragma once

#include "base/hook.h"
#include "ui/remotes/remote_panel.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace cirrodesk {

class Preferences;
class RemoteConfigMenuButton;

// All remotes of the selected connection, as a grid of cards or a list of
// rows, each with its open, edit and delete actions; new remotes are added
// here through the provider picker, a NAS found on the network or an import.
class RemoteManagerDialog : public QDialog {
    Q_OBJECT
public:
    static const QString kViewModeKey; // "remote_manager_view_mode"

    explicit RemoteManagerDialog(QWidget* parent = nullptr);

    // Opens the manager over context (the main page when null) and starts a
    // reload of the remote list; the dialog deletes itself when closed.
    static RemoteManagerDialog* show(QWidget* context);

    // The stored view mode: 1 is the list, anything else the grid.
    static RemoteViewMode loadViewMode(Preferences& preferences);
    static void saveViewMode(Preferences& preferences, RemoteViewMode mode);
    // The preferences the dialog uses (the process's by default). Tests
    // replace it.
    static inline Hook<Preferences&()> preferences { "RemoteManagerDialog::preferences", realDefault };

    RemoteViewMode viewMode() const { return _mode; }
    // Switches the view and stores the choice, as the view switch does.
    void setViewMode(RemoteViewMode mode);
    // Rebuilds the body from the remote list.
    void rebuild();
    // Closes the dialog when created is true and it is still shown.
    void closeIfRemoteCreated(bool created);

    const QList<RemotePanel*>& panels() const { return _panels; }
    QPushButton* newRemoteButton() const { return _newRemote; }
    // Null while no NAS has been found.
    QPushButton* nasButton() const { return _nas; }
    RemoteConfigMenuButton* configMenuButton() const { return _configMenu; }
    QToolButton* refreshButton() const { return _refresh; }
    QToolButton* gridButton() const { return _grid; }
    QToolButton* listButton() const { return _list; }
    QToolButton* closeButton() const { return _close; }

    static QCoro::Task<void> addNewRemote(QPointer<RemoteManagerDialog> self);
    static QCoro::Task<void> addFromNas(QPointer<RemoteManagerDialog> self);
    // Acts on the NAS dialog's result: turns automatic detection off when
    // asked to, and opens the remote form for the chosen connection method.
    static QCoro::Task<void> applyNasResult(QPointer<RemoteManagerDialog> self, QVariantMap result);
    static QCoro::Task<void> refresh(QPointer<RemoteManagerDialog> self);

private:
    void updateNasButton();

    RemoteViewMode _mode = RemoteViewMode::grid;
    QList<RemotePanel*> _panels;
    QWidget* _headerRow = nullptr;
    QPushButton* _nas = nullptr;
    QPushButton* _newRemote = nullptr;
    RemoteConfigMenuButton* _configMenu = nullptr;
    QToolButton* _refresh = nullptr;
    QToolButton* _grid = nullptr;
    QToolButton* _list = nullptr;
    QToolButton* _close = nullptr;
    QScrollArea* _scroll = nullptr;
};

} // namespace cirrodesk
