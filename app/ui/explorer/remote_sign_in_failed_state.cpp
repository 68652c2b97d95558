/*
 * Lays out a centred error panel and runs its two buttons as detached coroutines. A retry asks
 * first through the replaceable hook, then has the guard check the remote again and passes the new
 * gate to the owner's callback; an edit goes through ExplorerHooks and calls back only when
 * something was saved. Both flows are static and hold the panel by QPointer, because it can be
 * destroyed while they wait, so they test the pointer again after each wait. The busy flag keeps a
 * second check from starting while one runs.
 */
#include "ui/explorer/remote_sign_in_failed_state.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/remote_sign_in_guard.h"
#include "rc/sign_in_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/explorer_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace cirrodesk {

QCoro::Task<bool> confirmRemoteSignInRetry(QWidget* context, QString remote)
{
    const AppLocalizations& texts = textsOf(context);
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(texts.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(texts.remoteSignInRetry(), QVariant(true)));
    const QString title = texts.remoteSignInFailedTitle();
    const QString message = texts.remoteSignInRetryConfirm(remote);
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
    // No answer at all counts as a refusal, just like Cancel, so a retry needs an explicit yes.
    co_return answer && answer->toBool();
}

// A plain function, not a coroutine: it hands on the task of whichever confirmation it picks, so
// the hook reference is not used after the return.
QCoro::Task<bool> confirmRemoteSignInRetry(const Hook<QCoro::Task<bool>(QWidget*, QString)>& confirm,
                                           QWidget* context, QString remote)
{
    if (confirm)
        return confirm(context, std::move(remote));
    return confirmRemoteSignInRetry(context, std::move(remote));
}

// Takes the name by value so that the coroutine owns it across the wait; the log line in the
// handler still needs it.
QCoro::Task<std::optional<SignInGate>> retryRemoteSignIn(QString remote)
{
    try {
        // Awaited inside the try block, since a failure of the check is rethrown at this point;
        // returning the task unawaited would let it pass the handler.
        co_return co_await RemoteSignInGuard::instance().admit(remote, false, true);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("sign-in check: retrying \"") + remote + QStringLiteral("\" failed: ")
                      + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

RemoteSignInFailedState::RemoteSignInFailedState(QString remote, std::optional<QString> reason,
                                                 std::function<void(const SignInGate&)> onRetried,
                                                 std::function<void()> onEdited, QWidget* parent)
    : QWidget(parent)
    , _remote(std::move(remote))
    , _onRetried(std::move(onRetried))
    , _onEdited(std::move(onEdited))
{
    setObjectName(QStringLiteral("remoteSignInFailedState"));
    const AppLocalizations& texts = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // This stretch and its twin at the end share the spare height, which keeps the column in the
    // vertical middle.
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(440);
    auto* layout = new QVBoxLayout(column);

    auto* icon = new QLabel(column);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(44, 44));
    layout->addWidget(icon);
    layout->addSpacing(12);

    auto* title = new QLabel(texts.remoteSignInFailedTitle(), column);
    title->setObjectName(QStringLiteral("remoteSignInFailedTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme.font(TextStyle::titleMedium));
    layout->addWidget(title);
    layout->addSpacing(8);

    // A missing reason becomes an empty string and a given one loses its outer white space; the
    // localized text takes both forms.
    _message = new QLabel(texts.remoteSignInFailedPanel(_remote, reason ? reason->trimmed() : QString()), column);
    _message->setObjectName(QStringLiteral("remoteSignInFailedMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _message->setFont(theme.font(TextStyle::bodySmall));
    setThemePalette(_message, { { QPalette::WindowText, ColorRole::onSurfaceVariant, ColorRole::onSurface } });
    layout->addWidget(_message);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _edit = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), texts.remoteSignInEditRemote(),
                            column);
    _edit->setObjectName(QStringLiteral("remoteSignInEditRemote"));
    _retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), texts.remoteSignInRetry(), column);
    _retry->setObjectName(QStringLiteral("remoteSignInRetry"));
    buttons->addWidget(_edit);
    buttons->addWidget(_retry);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The slots pass on this pointer instead of `this`, so a flow that outlives the panel finds
    // null after its wait.
    QPointer<RemoteSignInFailedState> self(this);
    connect(_retry, &QPushButton::clicked, this,
            [self] { runDetached(retry(self), QStringLiteral("Retrying a sign-in")); });
    connect(_edit, &QPushButton::clicked, this,
            [self] { runDetached(editRemote(self), QStringLiteral("Editing a remote")); });

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

// Disables just the retry button; the remote can still be edited while a check runs.
void RemoteSignInFailedState::setBusy(bool busy)
{
    _busy = busy;
    _retry->setEnabled(!busy);
}

QCoro::Task<void> RemoteSignInFailedState::retry(QPointer<RemoteSignInFailedState> self)
{
    if (!self || self->_busy)
        co_return;
    const QString remote = self->_remote;
    const bool confirmed = co_await confirmRemoteSignInRetry(confirmRetry, self.data(), remote);
    // The busy flag is not yet set while the question is open, so another retry may have got
    // ahead; the second test makes this one give way.
    if (!confirmed || !self || self->_busy)
        co_return;
    self->setBusy(true);
    const std::optional<SignInGate> gate = co_await retryRemoteSignIn(remote);
    if (!self)
        co_return;
    // Ends the busy state for a failed check too, so that the user can try again; without a gate
    // the callback is not called and the panel stays.
    self->setBusy(false);
    if (gate && self->_onRetried)
        self->_onRetried(*gate);
}

QCoro::Task<void> RemoteSignInFailedState::editRemote(QPointer<RemoteSignInFailedState> self)
{
    if (!self)
        co_return;
    const bool saved = co_await ExplorerHooks::editRemote(QPointer<QWidget>(self.data()), self->_remote);
    // The result is tested before the pointer, and the callback is read only from a panel that
    // still exists.
    if (saved && self && self->_onEdited)
        self->_onEdited();
}

} // namespace cirrodesk
