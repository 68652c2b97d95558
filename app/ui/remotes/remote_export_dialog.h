#pragma once

#include "base/hook.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace cirrodesk {

// The export dialog: writes the daemon's remotes to an rclone.conf file the
// user picks. Passwords and tokens are left out unless the user unticks the
// box. After writing it closes and a short notice names the file; a failure
// is shown and the dialog stays as it was.
class RemoteExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteExportDialog(QWidget* parent = nullptr);

    // Asks where to save (parent, suggested file name); empty when cancelled.
    // Replaceable so that tests answer without a person.
    static Hook<QString(QWidget* parent, const QString& suggestedName)> pickSavePath;

    // Opens the dialog through the dialog presenter; it deletes itself when
    // closed.
    static RemoteExportDialog* open(QWidget* context);

    // "rclone-remotes-" + yyyyMMdd + ".conf".
    static QString suggestedFileName(const QDate& day);

    QCheckBox* leaveOutSecretsBox() const { return _leaveOut; }
    QLabel* noteLabel() const { return _note; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    bool isBusy() const { return _busy; }

    // Picks the file and writes it.
    QCoro::Task<void> save();

private:
    void setBusy(bool busy);
    void refreshNote();

    QCheckBox* _leaveOut = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
    bool _busy = false;
};

} // namespace cirrodesk
