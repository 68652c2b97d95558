#pragma once

// Asks for the name of a new folder at a location and lets the caller make
// it: the dialog knows nothing of rclone. It closes with the name once the
// caller's create action answers true; a false answer (or a failure) brings
// it back with the entered text, the caller having reported why.

#include "base/hook.h"
#include "ui/components/custom_dialog.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace cirrodesk {

class BusyIndicator;

// Makes the folder; true when it was made.
using NewFolderCreateAction = std::function<QCoro::Task<bool>(QString name)>;

class NewFolderDialog : public CustomDialog {
    Q_OBJECT
public:
    NewFolderDialog(QString location, NewFolderCreateAction onCreate, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _field; }
    QCheckBox* autoGenerateBox() const { return _autoGenerate; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* createButton() const { return _create; }

    bool canCreate() const;
    bool isSubmitting() const { return _submitting; }
    // Create (also Enter in the name field while Create is enabled).
    void submit();

    // The clock of generated names; tests set their own.
    static inline Hook<QDateTime()> currentTime { "NewFolderDialog::currentTime", realDefault,
                                                  [] { return QDateTime::currentDateTime(); } };

signals:
    void folderCreated(const QString& name);

private:
    static QCoro::Task<void> runCreate(QPointer<NewFolderDialog> self, NewFolderCreateAction onCreate, QString name);
    void refresh();

    NewFolderCreateAction _onCreate;
    QLineEdit* _field = nullptr;
    QCheckBox* _autoGenerate = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _create = nullptr;
    BusyIndicator* _progress = nullptr;
    bool _submitting = false;
};

// Shows the dialog (a click outside closes it); the created folder's name,
// or none when it was closed without creating one.
QCoro::Task<std::optional<QString>> showNewFolderDialog(QPointer<QWidget> context, QString location,
                                                        NewFolderCreateAction onCreate);

// The dialog for a folder of the browse dialogs: the new folder is made in
// path on remote. The name made, none when the dialog was closed without one.
QCoro::Task<std::optional<QString>> askNewBrowsedFolder(QPointer<QWidget> dialog, QString remote, QString path);

} // namespace cirrodesk
