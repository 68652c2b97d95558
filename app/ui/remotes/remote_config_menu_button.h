#pragma once

#include "base/hook.h"

#include <QPointer>
#include <QString>
#include <QDialog>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;

namespace cirrodesk {

class ConfigRestorePoints;

// The remote manager's menu for backing up and restoring remotes: import
// remotes from an rclone.conf file, export them to one, undo a recent import
// and see where the configuration file is. Import and undo change the
// daemon's remotes and are offered only for the embedded daemon.
class RemoteConfigMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit RemoteConfigMenuButton(QWidget* parent = nullptr);

    QAction* importAction() const { return _import; }
    QAction* exportAction() const { return _export; }
    QAction* undoAction() const { return _undo; }
    QAction* whereAction() const { return _where; }
    // The note on an external daemon; null for the embedded one.
    QAction* externalNoteAction() const { return _note; }

    // Whether remotes may be changed: no connection is selected, or the
    // embedded daemon is.
    static bool canChangeRemotes();

    // The entries, each for the menu's context.
    static QCoro::Task<void> showImport(QPointer<QWidget> context);
    static void showExport(QWidget* context);
    static QCoro::Task<void> showUndo(QPointer<QWidget> context);
    static QCoro::Task<void> showWhere(QPointer<QWidget> context);

    // Asks for the file to import; empty when cancelled. Tests replace it.
    static Hook<QString(QWidget* parent)> pickImportPath;
    // The store of restore points (the application's by default). Tests
    // replace it.
    static Hook<std::shared_ptr<ConfigRestorePoints>()> restorePoints;

private:
    QAction* _import = nullptr;
    QAction* _export = nullptr;
    QAction* _undo = nullptr;
    QAction* _where = nullptr;
    QAction* _note = nullptr;
};

// Where the daemon keeps its configuration file, with a button that copies
// the path.
class RemoteWhereDialog : public QDialog {
    Q_OBJECT
public:
    // path: empty when the daemon did not tell; copying is then off.
    RemoteWhereDialog(QString path, QPointer<QWidget> noticeContext, QWidget* parent = nullptr);

    QLabel* pathLabel() const { return _path; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* gotItButton() const { return _gotIt; }

private:
    QLabel* _path = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _gotIt = nullptr;
};

} // namespace cirrodesk
