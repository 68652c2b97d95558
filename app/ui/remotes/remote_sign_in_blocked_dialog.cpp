/*
 * Tells the user why a remote stays unconnected and turns what they do next into one of three
 * outcomes. show() creates the dialog and waits for its result code; the Retry and Edit buttons
 * start retry() and editRemote() as detached coroutines, which end the dialog through finishWith()
 * on success and leave it open otherwise. Both coroutines hold the dialog through a QPointer and
 * test it again after waiting, because it can be closed and deleted in the meantime. While
 * _retrying is set, neither a second retry nor an edit starts.
 */
#include "ui/remotes/remote_sign_in_blocked_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "rc/sign_in_gate.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/remote_sign_in_failed_state.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace cirrodesk {

RemoteSignInBlockedDialog::RemoteSignInBlockedDialog(QString remote, QString reason, QWidget* parent)
    : QDialog(parent)
    , _remote(std::move(remote))
    , _reason(std::move(reason))
{
    setObjectName(QStringLiteral("remoteSignInBlockedDialog"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(texts.remoteSignInFailedTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);

    auto* heading = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::errorCircle, theme.color(ColorRole::error), 28).pixmap(28, 28));
    heading->addWidget(icon);
    auto* title = new QLabel(texts.remoteSignInFailedTitle(), this);
    title->setFont(theme.font(TextStyle::titleMedium));
    heading->addWidget(title, 1);
    layout->addLayout(heading);
    layout->addSpacing(8);

    _message = new QLabel(messageFor(_remote, _reason, std::nullopt), this);
    _message->setObjectName(QStringLiteral("remoteSignInBlockedMessage"));
    // The remote's name and the reason are shown literally; by default QLabel would render text
    // that looks like markup as rich text.
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setMaximumWidth(440);
    // Ten lines at most; a longer reason is cut off at the bottom.
    _message->setMaximumHeight(_message->fontMetrics().lineSpacing() * 10);
    layout->addWidget(_message);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _close = new QPushButton(noMnemonic(texts.close()), this);
    _edit = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), texts.remoteSignInEditRemote(),
                            this);
    _edit->setObjectName(QStringLiteral("remoteSignInEditRemote"));
    _retry = new QPushButton(appIcon(AppIcon::restart, theme.color(ColorRole::primary)), texts.remoteSignInRetry(), this);
    _retry->setObjectName(QStringLiteral("remoteSignInRetry"));
    _spinner = new BusyIndicator(16, this);
    _spinner->hide();
    buttons->addWidget(_close);
    buttons->addWidget(_edit);
    buttons->addWidget(_retry);
    buttons->addWidget(_spinner);
    layout->addLayout(buttons);

    // The click handlers hand the coroutines a QPointer and not this, since the coroutines go on
    // after the handler has returned and can outlive the dialog.
    QPointer<RemoteSignInBlockedDialog> self(this);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_retry, &QPushButton::clicked, this,
            [self] { runDetached(retry(self), QStringLiteral("Retrying a sign-in")); });
    connect(_edit, &QPushButton::clicked, this,
            [self] { runDetached(editRemote(self), QStringLiteral("Editing a remote")); });
}

// An unreachable gate has its own form: remote "nas" with the gate reason "timeout" gives "nas:
// timeout", and a missing gate remote falls back to the given one. In the other cases the gate's
// reason replaces the recorded one if it has one, so the text follows the latest attempt.
QString RemoteSignInBlockedDialog::messageFor(const QString& remote, const QString& reason,
                                              const std::optional<SignInGate>& gate)
{
    if (gate && gate->kind == SignInGateKind::unreachable)
        return gate->remote.value_or(remote) + QStringLiteral(": ") + gate->reason.value_or(QString());
    QString shown = reason;
    if (gate && gate->reason)
        shown = *gate->reason;
    return textsOf().remoteSignInNotConnected(remote, shown.trimmed());
}

QCoro::Task<RemoteSignInBlockedChoice> RemoteSignInBlockedDialog::show(QPointer<QWidget> context, QString remote,
                                                                      QString reason)
{
    // The context may be gone by the time the coroutine runs; the main page then serves as the
    // parent.
    QWidget* parent = context ? context.data() : DialogPresenter::mainPage();
    auto* dialog = new RemoteSignInBlockedDialog(std::move(remote), std::move(reason), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await presentAndWait(dialog);
    // finishWith() adds one to the choice, so a choice with the value 0 stays distinct from the 0
    // that reject() gives. Close and Escape end in the default case.
    switch (result) {
    case int(RemoteSignInBlockedChoice::signedIn) + 1:
        co_return RemoteSignInBlockedChoice::signedIn;
    case int(RemoteSignInBlockedChoice::edited) + 1:
        co_return RemoteSignInBlockedChoice::edited;
    default:
        co_return RemoteSignInBlockedChoice::dismissed;
    }
}

void RemoteSignInBlockedDialog::finishWith(RemoteSignInBlockedChoice choice)
{
    _choice = choice;
    // The dialog's result code carries the choice; 0 (rejected) is dismissed.
    done(int(choice) + 1);
}

// Swaps the Retry button for the spinner and back. Close stays enabled, so the user can leave
// during a running sign-in; retry() expects that and checks the dialog after its wait.
void RemoteSignInBlockedDialog::setRetrying(bool retrying)
{
    _retrying = retrying;
    _edit->setEnabled(!retrying);
    _retry->setEnabled(!retrying);
    _retry->setVisible(!retrying);
    _spinner->setVisible(retrying);
}

QCoro::Task<void> RemoteSignInBlockedDialog::retry(QPointer<RemoteSignInBlockedDialog> self)
{
    if (!self || self->_retrying)
        co_return;
    const QString remote = self->_remote;
    const bool confirmed = co_await confirmRemoteSignInRetry(confirmRetry, self.data(), remote);
    // _retrying is set only after the confirmation, so another retry may have begun while the
    // question was open, and the dialog may have been hidden or deleted. Each of these ends this
    // attempt without a sign-in.
    if (!confirmed || !self || !self->isVisible() || self->_retrying)
        co_return;
    self->setRetrying(true);
    const std::optional<SignInGate> gate = co_await retryRemoteSignIn(remote);
    if (!self || !self->isVisible())
        co_return;
    if (gate && gate->isAllowed()) {
        self->finishWith(RemoteSignInBlockedChoice::signedIn);
        co_return;
    }
    self->setRetrying(false);
    // Without a gate there is no newer reason, so the old message stays. The buttons work again in
    // both cases and the user can retry once more.
    if (gate) {
        self->_gate = gate;
        self->_message->setText(messageFor(self->_remote, self->_reason, self->_gate));
    }
}

QCoro::Task<void> RemoteSignInBlockedDialog::editRemote(QPointer<RemoteSignInBlockedDialog> self)
{
    if (!self || self->_retrying)
        co_return;
    const QString remote = self->_remote;
    bool saved = false;
    if (editInForm) {
        saved = co_await editInForm(self.data(), remote);
    } else {
        const std::optional<bool> answer = co_await RemoteAddDialog::showEdit(QPointer<QWidget>(self.data()), remote);
        // The form may give no answer at all, which counts as not saved.
        saved = answer.value_or(false);
    }
    // An edit that was not saved leaves the dialog open as it was, with Retry still available.
    if (saved && self && self->isVisible())
        self->finishWith(RemoteSignInBlockedChoice::edited);
}

} // namespace cirrodesk
