/*
 * Lets the user write the daemon's remotes to a file picked at save time, with secrets included
 * only when the check box is cleared. The save button starts the save coroutine detached: it asks
 * for the path, locks the controls through the busy flag and awaits the export. It then either
 * closes the dialog and shows a notice, or unlocks it and shows the error. The dialog can be
 * destroyed while the export runs, so the code after the await works through guarded pointers.
 */
#include "ui/remotes/remote_export_dialog.h"

#include "base/detached_task.h"
#include "rclone_config/remote_config_import.h"
#include "l10n/app_localizations.h"
#include "ui/components/dialogs.h"
#include "ui/components/mnemonic_text.h"
#include "base/dprint.h"
#include "l10n/texts.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace cirrodesk {

Hook<QString(QWidget*, const QString&)> RemoteExportDialog::pickSavePath {
    "RemoteExportDialog::pickSavePath", realDefault, [](QWidget* parent, const QString& suggestedName) {
        return QFileDialog::getSaveFileName(parent, QString(), suggestedName, QStringLiteral("rclone config (*.conf)"));
    }
};

RemoteExportDialog::RemoteExportDialog(QWidget* parent)
    : QDialog(parent)
{
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setWindowTitle(l.remoteExportTitle());
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* subtitle = new QLabel(l.remoteExportSubtitle(), this);
    subtitle->setWordWrap(true);
    subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(subtitle);

    _leaveOut = new QCheckBox(noMnemonic(l.remoteExportLeaveOutSecrets()), this);
    // Leaving secrets out is the safe choice, so it is where the dialog starts.
    _leaveOut->setChecked(true);
    layout->addWidget(_leaveOut);
    _note = new QLabel(this);
    _note->setWordWrap(true);
    _note->setTextFormat(Qt::PlainText);
    layout->addWidget(_note);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _cancel = new QPushButton(noMnemonic(l.cancel()), this);
    _save = new QPushButton(noMnemonic(l.remoteExportChooseWhere()), this);
    _save->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);

    connect(_leaveOut, &QCheckBox::toggled, this, [this] { refreshNote(); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] { runDetached(save(), QStringLiteral("Exporting remotes")); });
    // The box was ticked before its signal was connected, so the first note has to be set by hand.
    refreshNote();
}

RemoteExportDialog* RemoteExportDialog::open(QWidget* context)
{
    auto* dialog = new RemoteExportDialog(context ? context : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

QString RemoteExportDialog::suggestedFileName(const QDate& day)
{
    // 5 March 2025 gives rclone-remotes-20250305.conf; with the year first, the names sort by
    // date.
    return QStringLiteral("rclone-remotes-") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".conf");
}

void RemoteExportDialog::refreshNote()
{
    const AppLocalizations& l = textsOf(this);
    _note->setText(_leaveOut->isChecked() ? l.remoteExportSafeNote() : l.remoteExportPrivateNote());
}

void RemoteExportDialog::setBusy(bool busy)
{
    _busy = busy;
    _leaveOut->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _save->setEnabled(!busy);
}

QCoro::Task<void> RemoteExportDialog::save()
{
    // The disabled button already stops a second click, but this method is public and can be
    // called directly while an export runs.
    if (_busy)
        co_return;
    const QString path = pickSavePath(this, suggestedFileName(QDate::currentDate()));
    if (path.isEmpty())
        co_return;
    // Both pointers are taken before the await, because the parent can no longer be asked for once
    // the dialog is gone.
    QPointer<RemoteExportDialog> self(this);
    QPointer<QWidget> context(parentWidget());
    setBusy(true);
    const bool includeSecrets = !_leaveOut->isChecked();
    QString error;
    try {
        co_await RemoteConfigImport::exportToFile(path, includeSecrets);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        // Error text is what marks a failure further down, so an exception that carries no message
        // gets a fixed one.
        error = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    if (!error.isEmpty()) {
        appLogWarning(QStringLiteral("export of remotes to ") + path + QStringLiteral(" failed: ") + error);
        self->setBusy(false);
        showAlertDialog(l.ok(), l.remoteImportFailed(error), self.data(), l.remoteExportTitle());
        co_return;
    }
    // The notice goes to the dialog's parent and not to the dialog, which is closing and deletes
    // itself when opened through open().
    const QString notice = l.remoteExportSavedTo(path);
    self->accept();
    showAlertDialog(l.ok(), notice, context.data(), QString());
}

} // namespace cirrodesk
