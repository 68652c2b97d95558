/*
 * Offers the stored restore points of the remote configuration and puts a chosen one back. The
 * constructor lays out a row for each point, and a row's button starts undo() with its index as a
 * detached coroutine. undo() locks the buttons through setBusy() while RemoteConfigImport works,
 * then closes the dialog on success or unlocks it after a failure. _points is not changed after
 * construction here, so row, button and index keep matching.
 */
#include "ui/remotes/remote_undo_dialog.h"

#include "base/detached_task.h"
#include "rclone_config/remote_config_import.h"
#include "l10n/app_localizations.h"
#include "l10n/interface_dates.h"
#include "ui/components/dialogs.h"
#include "ui/components/mnemonic_text.h"
#include "l10n/texts.h"
#include "base/user_prompts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

RemoteUndoDialog::RemoteUndoDialog(QList<ConfigRestorePoint> points, QWidget* parent)
    : QDialog(parent)
    , _points(std::move(points))
{
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setWindowTitle(l.remoteUndoTitle());
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(l.remoteImportBackupNote(), this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);

    if (_points.isEmpty()) {
        _nothing = new QLabel(l.remoteUndoNothing(), this);
        _nothing->setAlignment(Qt::AlignCenter);
        layout->addWidget(_nothing);
    } else {
        auto* rows = new QGridLayout();
        for (int i = 0; i < _points.size(); ++i) {
            const ConfigRestorePoint& point = _points.at(i);
            auto* title = new QLabel(l.remoteUndoBefore(point.source), this);
            title->setTextFormat(Qt::PlainText);
            auto* time = new QLabel(timeText(point), this);
            time->setTextFormat(Qt::PlainText);
            auto* button = new QPushButton(noMnemonic(l.remoteUndoButton()), this);
            // Each point takes two grid rows, the title above the time, and its button spans both
            // in column 1. The point with index 2 uses grid rows 4 and 5.
            rows->addWidget(title, 2 * i, 0);
            rows->addWidget(time, 2 * i + 1, 0);
            rows->addWidget(button, 2 * i, 1, 2, 1);
            _titles.append(title);
            _undoButtons.append(button);
            connect(button, &QPushButton::clicked, this,
                    [this, i] { runDetached(undo(i), QStringLiteral("Undoing a remote change")); });
        }
        rows->setColumnStretch(0, 1);
        layout->addLayout(rows);
    }
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _close = new QPushButton(noMnemonic(l.close()), this);
    buttons->addWidget(_close);
    layout->addLayout(buttons);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
}

RemoteUndoDialog* RemoteUndoDialog::open(const ConfigRestorePoints& store, QWidget* context)
{
    auto* dialog = new RemoteUndoDialog(store.list(), context ? context : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

QString RemoteUndoDialog::timeText(const ConfigRestorePoint& point)
{
    // Date and time are both taken from the converted local moment, so they agree around midnight:
    // 23:30 UTC is shown as 01:30 of the next day at UTC+2.
    const QDateTime local = point.createdAt.toLocalTime();
    return interfaceDateText(local.date(), textsOf()) + QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm"));
}

void RemoteUndoDialog::setBusy(bool busy)
{
    _busy = busy;
    for (QPushButton* button : std::as_const(_undoButtons))
        button->setEnabled(!busy);
    _close->setEnabled(!busy);
}

QCoro::Task<void> RemoteUndoDialog::undo(int index)
{
    if (_busy || index < 0 || index >= _points.size())
        co_return;
    QPointer<RemoteUndoDialog> self(this);
    // Kept apart from the dialog because the closing notice needs a parent after the dialog is
    // done; it becomes null if that parent is destroyed meanwhile.
    QPointer<QWidget> context(parentWidget());
    setBusy(true);
    // A copy in the coroutine's own frame, since _points goes away with the dialog if that is
    // deleted during the wait.
    const ConfigRestorePoint point = _points.at(index);
    const ImportOutcome outcome = co_await RemoteConfigImport::undo(point);
    // The undo is not cancelled when the dialog goes away; its outcome is just not reported.
    if (!self)
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    if (outcome.kind != ImportOutcome::Kind::done) {
        self->setBusy(false);
        UserPrompts::instance().alert(self.data(), l.ok(), l.remoteUndoFailed(outcome.error), l.remoteUndoTitle());
        co_return;
    }
    const QString notice = l.remoteUndoDone();
    // The dialog closes before the notice appears, and with delete-on-close set it is about to be
    // destroyed, so the notice hangs on the dialog's former parent.
    self->accept();
    showAlertDialog(l.ok(), notice, context.data(), QString());
}

} // namespace cirrodesk
