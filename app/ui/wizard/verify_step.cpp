/*
 * Runs the attempt that creates a remote and checks it, and draws its progress as rows, a banner
 * and a Retry button. Starting an attempt launches a detached coroutine that may outlive the
 * widget, so it works on guarded pointers and a shared attempt record. The coroutine waits for the
 * previous run, settles the host key, creates and checks the remote, then removes a remote
 * replaced by a rename. Check results go into the controller's state, and refresh rebuilds the
 * widgets from that state and from the attempt's flags. Whichever way an attempt ends, its begin
 * call on the controller is matched by one end.
 */
#include "ui/wizard/verify_step.h"

#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/remotes/rclone_config_question_dialog.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_config.h"
#include "rc/sftp_error_kind.h"
#include "rc/webdav_error_kind.h"
#include "remotes/config_question.h"
#include "remotes/remote_form_rules.h"
#include "wizard/wizard_remote_service.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>
#include <functional>

namespace cirrodesk {

namespace {

// An id without a text of its own is shown as it is, so an additional check still gets a readable
// row before it has a translation.
QString verifyCheckLabel(const AppLocalizations& l, const QString& id)
{
    if (id == QLatin1String("create_remote"))
        return l.wizardVerifyCreate();
    if (id == QLatin1String("connect"))
        return l.wizardVerifyConnect();
    if (id == QLatin1String("authenticate"))
        return l.wizardVerifyAuth();
    if (id == QLatin1String("list_root"))
        return l.wizardVerifyList();
    return id;
}

// These names are not translated: refresh stores them as a property of the row and rowTexts reads
// them back, so changing one changes what rowTexts reports.
QString verifyStatusName(WizardCheckStatus status)
{
    switch (status) {
    case WizardCheckStatus::pending:
        return QStringLiteral("pending");
    case WizardCheckStatus::running:
        return QStringLiteral("running");
    case WizardCheckStatus::ok:
        return QStringLiteral("ok");
    case WizardCheckStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, which lets
    // a compiler warn when a new status is not handled.
    return {};
}

// Translated heading and text for a failure that was recognised; refresh puts the original error
// under the banner's details.
struct VerifyExplanation {
    QString title;
    QString body;
};

// Also serves sftp for the two unreachable-server kinds, so the texts of cannotConnect and
// serverNotFound have to suit both backends.
std::optional<VerifyExplanation> verifyWebDavExplanation(const AppLocalizations& l, WebDavErrorKind kind)
{
    switch (kind) {
    case WebDavErrorKind::methodNotAllowed:
        return VerifyExplanation { l.wizardWebDavMethodNotAllowedTitle(), l.wizardWebDavMethodNotAllowedBody() };
    case WebDavErrorKind::unauthorized:
        return VerifyExplanation { l.wizardWebDavUnauthorizedTitle(), l.wizardWebDavUnauthorizedBody() };
    case WebDavErrorKind::forbidden:
        return VerifyExplanation { l.wizardWebDavForbiddenTitle(), l.wizardWebDavForbiddenBody() };
    case WebDavErrorKind::notFound:
        return VerifyExplanation { l.wizardWebDavNotFoundTitle(), l.wizardWebDavNotFoundBody() };
    case WebDavErrorKind::cannotConnect:
        return VerifyExplanation { l.wizardWebDavCannotConnectTitle(), l.wizardWebDavCannotConnectBody() };
    case WebDavErrorKind::serverNotFound:
        return VerifyExplanation { l.wizardWebDavServerNotFoundTitle(), l.wizardWebDavServerNotFoundBody() };
    case WebDavErrorKind::secureConnection:
        return VerifyExplanation { l.wizardWebDavSecureConnectionTitle(), l.wizardWebDavSecureConnectionBody() };
    }
    return std::nullopt;
}

// The explanation of a failure text for a backend: sftp's own kinds first,
// then the unreachable server; WebDAV's kinds; none for other backends.
std::optional<VerifyExplanation> verifyExplain(const AppLocalizations& l, const QString& backend, const QString& text)
{
    if (backend == QLatin1String("sftp")) {
        if (const std::optional<SftpErrorKind> kind = sftpErrorKindOf(text)) {
            if (*kind == SftpErrorKind::hostKeyMismatch)
                return VerifyExplanation { l.wizardSftpHostKeyMismatchTitle(), l.wizardSftpHostKeyMismatchBody() };
            // Any sftp kind other than a host key mismatch ends here, so a kind added to the enum
            // would get the sign-in text until it has its own branch.
            return VerifyExplanation { l.wizardSftpAuthFailedTitle(), l.wizardSftpAuthFailedBody() };
        }
        const std::optional<WebDavErrorKind> kind = webDavErrorKindOf(text);
        // An empty optional compares unequal to both kinds, so the dereference below happens only
        // when a kind was found. Other kinds, such as methodNotAllowed, are dropped for sftp.
        if (kind == WebDavErrorKind::cannotConnect || kind == WebDavErrorKind::serverNotFound)
            return verifyWebDavExplanation(l, *kind);
        return std::nullopt;
    }
    if (backend == QLatin1String("webdav")) {
        if (const std::optional<WebDavErrorKind> kind = webDavErrorKindOf(text))
            return verifyWebDavExplanation(l, *kind);
    }
    return std::nullopt;
}

// The status icon of a check row.
class VerifyStatusIcon : public QWidget {
public:
    // The status is fixed for the icon's lifetime; refresh builds a new icon when a check moves
    // on. The animation exists only for a running check and is a child of the icon, so it ends
    // with it.
    VerifyStatusIcon(WizardCheckStatus status, QWidget* parent)
        : QWidget(parent)
        , _status(status)
    {
        setFixedSize(20, 20);
        if (status == WizardCheckStatus::running) {
            auto* spin = new QVariantAnimation(this);
            spin->setStartValue(0.0);
            spin->setEndValue(360.0);
            spin->setDuration(900);
            // -1 repeats without end, one turn every 900 ms.
            spin->setLoopCount(-1);
            connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                _angle = value.toReal();
                update();
            });
            spin->start();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const WizardTheme theme = WizardTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 on each side leaves a 16 by 16 box in the 20 by 20 widget, so the pen's
        // outer half is not cut off at the edge.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        switch (_status) {
        case WizardCheckStatus::pending:
            painter.setPen(QPen(theme.textMuted, 1.5));
            painter.drawEllipse(box);
            break;
        case WizardCheckStatus::running:
            painter.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::RoundCap));
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The
            // minus sign makes the arc turn clockwise: at _angle 90 it starts at -1440, which is
            // six o'clock, and spans 4320, three quarters of the circle.
            painter.drawArc(box, int(-_angle * 16), 270 * 16);
            break;
        case WizardCheckStatus::ok: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.success);
            painter.drawEllipse(box);
            painter.setPen(QPen(theme.background, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The points are pixels of the fixed 20 by 20 widget, not relative to box, so another
            // widget size would need new ones.
            const QPointF points[] = { { 6, 10.5 }, { 9, 13.5 }, { 14.5, 7 } };
            painter.drawPolyline(points, 3);
            break;
        }
        case WizardCheckStatus::failed:
            painter.setPen(QPen(theme.danger, 2.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(5, 5), QPointF(15, 15));
            painter.drawLine(QPointF(15, 5), QPointF(5, 15));
            break;
        }
    }

private:
    WizardCheckStatus _status;
    qreal _angle = 0;
};

// Empties a layout whose entries are widgets. deleteLater waits for the event loop, so each widget
// is hidden first; otherwise old rows could still be seen beside the new ones. Widgets inside a
// nested layout would not be reached.
void verifyClear(QVBoxLayout* box)
{
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
}

// The result is "success", "fail" or "cancel". Callers test and set the attempt's authLogged
// around this call, which keeps it to one event per attempt.
void verifyLogAuth(const QString& backend, const QString& result)
{
    WizardController::Hooks::logUsageEvent(QStringLiteral("remote_auth"),
                                           QVariantMap { { QStringLiteral("remote"), backend },
                                                         { QStringLiteral("via"), QStringLiteral("wizard") },
                                                         { QStringLiteral("result"), result } });
}

} // namespace

// Counterpart of beginVerifyAttempt in start. Both the end of the coroutine and the destructor's
// queued call may get here, in either order, and the flag makes the second one do nothing.
void WizardVerifyAttempt::endOnce()
{
    if (ended)
        return;
    ended = true;
    if (controller)
        controller->endVerifyAttempt();
}

// Keeps its own optional of the pending remote, taken once here, and later attempts use that one.
// Without a remote the constructor returns early: _rows and _retry stay null, no attempt is
// scheduled, and refresh and rowTexts rely on the null _rows to do nothing.
VerifyStep::VerifyStep(WizardController& controller, QPointer<QWidget> context, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _context(std::move(context))
    , _pending(controller.pendingRemote())
{
    setObjectName(QStringLiteral("wizardVerifyStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    // Decides whether sign-in results are logged and whether leaving the step has to release a
    // waiting sign-in.
    if (_pending)
        _oauth = hasOAuthInHelpText(_pending->provider.options);
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardVerifyContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardVerifyTitle(), WizardTheme::mono(20, 700), theme.text, content));
    if (!_pending) {
        auto* banner = new WizardErrorBanner(l.wizardVerifyNoRemote(), false, std::nullopt, std::nullopt, QString(),
                                             QString(), content);
        banner->setObjectName(QStringLiteral("wizardVerifyNoRemote"));
        _banner = banner;
        column->addWidget(banner);
        auto* back = new WizardGhostButton(QStringLiteral("\u2039"), l.wizardBack(), theme.accent, content);
        back->setObjectName(QStringLiteral("wizardVerifyBack"));
        connect(back, &QPushButton::clicked, this, [this] { _controller.goBack(); });
        column->addWidget(back, 0, Qt::AlignLeft);
        column->addStretch(1);
        return;
    }
    column->addWidget(wizardTextLabel(l.wizardVerifySubtitle(), WizardTheme::mono(13, 400), theme.textMuted, content));
    // Rows and banner have layouts of their own so that refresh can empty and refill them without
    // touching the title or the Retry button.
    _rows = new QVBoxLayout;
    _rows->setSpacing(10);
    column->addLayout(_rows);
    _bannerBox = new QVBoxLayout;
    column->addLayout(_bannerBox);
    _retry = new QPushButton(appIcon(AppIcon::restart, theme.accent, 16), l.wizardRetry(), content);
    _retry->setObjectName(QStringLiteral("wizardVerifyRetry"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setFont(WizardTheme::mono(13, 600));
    _retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                         "border-radius: 6px; padding: 6px 14px; }"
                                         "QPushButton:disabled { color: %2; border-color: %2; }")
                              .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.textMuted)));
    connect(_retry, &QPushButton::clicked, this, &VerifyStep::retry);
    column->addWidget(_retry, 0, Qt::AlignLeft);
    column->addStretch(1);
    connect(&_controller, &WizardController::changed, this, &VerifyStep::refresh);
    // Nothing has been shown yet, so this call always draws: it shows checks already held in the
    // state and sets the Retry button's first visibility.
    refresh();

    // The widget is not visible during its constructor, and the attempt's callbacks turn away a
    // hidden step, so the launch waits for the event loop. A step still hidden by then starts
    // nothing on its own. With this as context, the timer is dropped if the step is destroyed
    // first.
    QTimer::singleShot(0, this, [self = QPointer<VerifyStep>(this)] {
        if (!self || !self->isVisible() || self->_started || !self->_pending)
            return;
        self->_started = true;
        self->start();
    });
}

// A running attempt carries on after the step is gone, as the coroutine holds its own reference to
// the record. An attempt that is not running needs nothing here.
VerifyStep::~VerifyStep()
{
    const std::shared_ptr<WizardVerifyAttempt> attempt = _attempt;
    if (!attempt || !attempt->running)
        return;
    if (_oauth) {
        runDetached(API::getRequestOnAuthWebServer(), QStringLiteral("Release of the waiting sign-in"));
        // Marking the record keeps the surviving coroutine from logging a success after the
        // cancel.
        if (!attempt->authLogged) {
            attempt->authLogged = true;
            verifyLogAuth(_pending->provider.name, QStringLiteral("cancel"));
        }
    }
    // The end call is queued on the application object, so the controller is not called from
    // inside this destructor, and the captured record stays alive until then. An attempt whose
    // checks all passed is left to end itself, after it has dealt with a renamed remote.
    if (!attempt->allPassed)
        QTimer::singleShot(0, QCoreApplication::instance(), [attempt] { attempt->endOnce(); });
}

void VerifyStep::retry()
{
    if (!_pending)
        return;
    // Clears the old results first, so the last failure and its banner do not stand beside the new
    // attempt.
    _controller.setVerifyChecks({});
    start();
}

// Each attempt gets a fresh record, so flags such as configCancelled or authLogged do not carry
// over from the one before.
void VerifyStep::start()
{
    auto attempt = std::make_shared<WizardVerifyAttempt>();
    attempt->controller = &_controller;
    attempt->running = true;
    _attempt = attempt;
    _controller.beginVerifyAttempt();
    // Must be read before the new run is stored below; otherwise the attempt would find its own
    // unfinished run and wait for itself until the limit.
    const std::shared_ptr<WizardVerifyRun> previous = _controller.pendingVerify();
    auto run = std::make_shared<WizardVerifyRun>();
    _controller.setPendingVerify(run);
    runDetached(runAttempt(QPointer<VerifyStep>(this), QPointer<WizardController>(&_controller), *_pending, _oauth,
                           attempt, run, previous),
                QStringLiteral("Wizard verify attempt"));
    // Draws the running state even if the checks have not changed, which disables a visible Retry
    // button.
    refresh();
}

// Static, with everything it needs passed by value, because the step or the controller can vanish
// at any co_await. Both pointers are therefore tested again after each wait before they are used.
QCoro::Task<void> VerifyStep::runAttempt(QPointer<VerifyStep> self, QPointer<WizardController> controller,
                                         PendingRemote pending, bool oauth,
                                         std::shared_ptr<WizardVerifyAttempt> attempt,
                                         std::shared_ptr<WizardVerifyRun> run,
                                         std::shared_ptr<WizardVerifyRun> previous)
{
    const QString name = pending.name;
    const QString backend = pending.provider.name;
    // Read before the checks run: when they pass, onChecks overwrites this name with the new one,
    // and replaceRenamed could no longer tell which remote came before.
    const std::optional<QString> previousCreated = controller ? controller->state().createdRemoteName : std::nullopt;
    try {
        // Two attempts never work on the remote at once.
        if (previous && !previous->isFinished()) {
            QCoro::Task<bool> waiting = WizardVerifyRun::waitFor(previous, previousAttemptLimit);
            co_await std::move(waiting);
        }
        WizardRemoteService& service = WizardRemoteService::instance();
        // The host key is settled before anything is created. The outcome also carries the
        // provider that is used for creation below, in place of the pending one.
        QCoro::Task<WizardHostKeyOutcome> trusting
            = service.trustSftpHostKey(pending.provider, std::bind_front(&VerifyStep::confirmHostKey, self));
        WizardHostKeyOutcome hostKey = co_await std::move(trusting);
        if (!hostKey.mayCreate()) {
            // The flags are set before the checks are written, because refresh reads them to
            // choose the banner. No creation took place, so a single failed create_remote row
            // stands in for the result.
            attempt->hostKeyDeclined = hostKey.result == WizardHostKeyResult::declined;
            attempt->hostKeyFailed = hostKey.result == WizardHostKeyResult::failed;
            if (self && self->isVisible() && controller)
                controller->setVerifyChecks(
                    { WizardCheck { QStringLiteral("create_remote"), WizardCheckStatus::failed, hostKey.error } });
        } else if (controller) {
            // Overwriting is allowed only for a name on the session's own list, so a retry can
            // write over the remote an earlier attempt left, while a name missing from the list is
            // not offered for overwriting.
            const bool allowOverwrite = controller->state().sessionCreatedRemotes.contains(name.trimmed());
            // Puts the remote on the session's list as soon as the service reports it, without
            // waiting for the checks. One with created and existedBefore both true is not added,
            // since it was there before the wizard. The returned result is put through the same
            // test below.
            auto onCreated = [controller, name](WizardRemoteCreation creation) {
                if (controller && creation.created && !creation.existedBefore)
                    controller->addSessionCreatedRemote(name);
            };
            auto onChecks = [self, controller, attempt, name, oauth, backend](QList<WizardCheck> checks) {
                // all_of is true for an empty list, hence the extra test. For example, ok, ok,
                // running gives false, and ok for all four gives true.
                const bool passed = !checks.isEmpty()
                    && std::all_of(checks.cbegin(), checks.cend(),
                                   [](const WizardCheck& check) { return check.status == WizardCheckStatus::ok; });
                // Recorded even when the step is hidden or gone, because the rename below and the
                // destructor depend on it; the state and the log are left alone in that case.
                attempt->allPassed = passed;
                if (!self || !self->isVisible() || !controller)
                    return;
                controller->setVerifyChecks(checks);
                if (passed) {
                    controller->setCreatedRemoteName(name);
                    if (oauth && !attempt->authLogged) {
                        attempt->authLogged = true;
                        verifyLogAuth(backend, QStringLiteral("success"));
                    }
                }
            };
            QCoro::Task<WizardRemoteCreation> creating
                = service.createAndVerify(name, hostKey.provider, allowOverwrite, onCreated, onChecks,
                                          std::bind_front(&VerifyStep::askQuestion, self, attempt));
            const WizardRemoteCreation creation = co_await std::move(creating);
            if (controller && creation.created && !creation.existedBefore)
                controller->addSessionCreatedRemote(name);
            // The earlier remote is given up only once the new one has passed every check, so a
            // failed rename leaves it in place.
            if (attempt->allPassed) {
                QCoro::Task<void> replacing = replaceRenamed(controller, previousCreated, name);
                co_await std::move(replacing);
            }
        }
    } catch (const std::exception& error) {
        // The exception stops here, so the closing lines below still run and the attempt does not
        // stay marked as running.
        appLogWarning(QStringLiteral("Wizard: verify attempt for \"%1\" failed: %2")
                          .arg(name, QString::fromUtf8(error.what())));
    }
    // Cleared before the refresh, which then enables Retry and may log a failed sign-in. finish
    // marks this run as done for an attempt waiting on it. The refresh looks at the step's current
    // attempt, which may already be a newer one.
    attempt->running = false;
    attempt->endOnce();
    run->finish();
    if (self)
        self->refresh();
}

// An empty result means no answer. Only a dialog closed without an answer sets configCancelled,
// which gives the banner its cancelled text; a hidden or destroyed step returns empty without
// setting it.
QCoro::Task<std::optional<QString>> VerifyStep::askQuestion(QPointer<VerifyStep> self,
                                                            std::shared_ptr<WizardVerifyAttempt> attempt,
                                                            RcloneConfigQuestion question,
                                                            std::optional<QString> previousError)
{
    if (!self || !self->isVisible())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking
        = RcloneConfigQuestionDialog::ask(QPointer<QWidget>(self.data()), std::move(previousError),
                                          ConfigQuestionFields::read(question));
    std::optional<QString> answer = co_await std::move(asking);
    if (!answer)
        attempt->configCancelled = true;
    co_return answer;
}

// Shows the host, then one line per key with its type and fingerprint, and waits for the choice.
QCoro::Task<bool> VerifyStep::confirmHostKey(QPointer<VerifyStep> self, WizardHostKeyPrompt prompt)
{
    if (!self || !self->isVisible())
        co_return false;
    const AppLocalizations& l = textsOf(self.data());
    QString message = l.wizardSftpHostKeyConfirmBody() + QStringLiteral("\n\n")
        + sshKnownHostsHost(prompt.host, prompt.port);
    for (const SshHostKey& key : prompt.keys)
        message += QStringLiteral("\n") + key.type + QStringLiteral("  ") + key.fingerprint();
    const QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), QVariant(false)),
                                        ButtonAction::closing(l.wizardSftpHostKeyTrust(), QVariant(true)) };
    QCoro::Task<std::optional<QVariant>> asking = showChoiceDialog(l.wizardSftpHostKeyConfirmTitle(), message, actions);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Trust needs an explicit yes: a dialog closed without a choice counts as no, and so does a
    // step destroyed while the dialog was open.
    co_return self && answer && answer->toBool();
}

// Deletes the remote that the new name replaces. The controller decides whether there is one; an
// empty answer ends the work here.
QCoro::Task<void> VerifyStep::replaceRenamed(QPointer<WizardController> controller,
                                             std::optional<QString> previousName, QString newName)
{
    if (!controller)
        co_return;
    const std::optional<QString> replaced = controller->remoteReplacedBy(previousName, newName);
    if (!replaced)
        co_return;
    const QString name = *replaced;
    // Taken off the list before the wait and put back if deletion fails, so the remote is still
    // known as one the session created.
    controller->removeSessionCreatedRemote(name);
    WizardRemoteService& service = WizardRemoteService::instance();
    QCoro::Task<bool> deleting = service.deleteRemote(name);
    const bool deleted = co_await std::move(deleting);
    if (!deleted) {
        // The controller may have gone during the deletion, so it is tested again.
        if (controller)
            controller->addSessionCreatedRemote(name);
        appLogWarning(QStringLiteral("Wizard: could not remove renamed remote '%1'; cleanup retries on close").arg(name));
        co_return;
    }
    appLogInfo(QStringLiteral("Wizard: removed '%1', replaced by rename to '%2'").arg(name, newName));
    QCoro::Task<void> refreshing = service.refreshRemoteList();
    co_await std::move(refreshing);
    // Done only after a successful deletion. A failure here is just logged, as the remote itself
    // is already gone.
    QCoro::Task<bool> clearing = service.clearFsCacheAfterRemoving(QStringList { name });
    const bool cleared = co_await std::move(clearing);
    if (!cleared)
        appLogWarning(QStringLiteral("Wizard: fscache/clear failed after removing renamed remote"));
}

// Rebuilds rows, banner and Retry button from the controller's checks and the current attempt. It
// runs on every change signal of the controller, so it first compares with what was last shown.
void VerifyStep::refresh()
{
    if (!_rows)
        return;
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    const QList<WizardCheck>& checks = _controller.state().verifyChecks;
    // Other changes of the wizard leave the rows and the banner (and its
    // unfolded details) as they are.
    const bool running = isRunning();
    // The running flag is compared too: when an attempt ends with the same checks, the Retry
    // button still has to change. On the first call _shownChecks is empty, so nothing is skipped.
    if (_shownChecks && *_shownChecks == checks && _shownRunning == running) {
        return;
    }
    _shownChecks = checks;
    _shownRunning = running;
    verifyClear(_rows);
    verifyClear(_bannerBox);
    // The old banner is already due for deletion, so the plain pointer must not be kept.
    _banner = nullptr;
    QWidget* content = _retry->parentWidget();
    std::optional<WizardCheck> firstFailed;
    for (const WizardCheck& check : checks) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("wizardVerifyRow_") + check.id);
        row->setProperty("wizardCheckStatus", verifyStatusName(check.status));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new VerifyStatusIcon(check.status, row));
        const bool ok = check.status == WizardCheckStatus::ok;
        auto* label = wizardTextLabel(verifyCheckLabel(l, check.id), WizardTheme::mono(14, ok ? 700 : 500),
                                  ok ? theme.text : theme.textMuted, row);
        label->setObjectName(QStringLiteral("wizardVerifyRowLabel"));
        line->addWidget(label, 1);
        _rows->addWidget(row);
        // The first failed check alone decides the banner, even if later ones failed too.
        if (check.status == WizardCheckStatus::failed && !firstFailed)
            firstFailed = check;
    }
    _retry->setVisible(firstFailed.has_value());
    _retry->setEnabled(!isRunning());
    if (!firstFailed)
        return;

    // The create_remote row has causes of its own, kept as flags on the attempt. The first match
    // wins: a recognised error text, a cancelled question, a declined host key, an unreadable host
    // key, a missing error text, then the error text itself.
    const bool createRow = firstFailed->id == QLatin1String("create_remote");
    const std::optional<QString>& text = firstFailed->error;
    const bool cancelled = createRow && _attempt && _attempt->configCancelled;
    std::optional<VerifyExplanation> explanation;
    // A cancelled question skips the lookup, so the banner names the cancellation whatever the
    // error text says. A failed host key read does not: for sftp, a text classed as cannotConnect
    // shows that explanation instead of the general host key message.
    if (!cancelled && text)
        explanation = verifyExplain(l, _pending->provider.name, *text);
    WizardErrorBanner* banner = nullptr;
    if (explanation) {
        banner = new WizardErrorBanner(explanation->body, false, explanation->title,
                                       localizedCreateRemoteError(l, *text), l.wizardErrorShowDetails(),
                                       l.wizardErrorHideDetails(), content);
    } else if (cancelled) {
        banner = new WizardErrorBanner(l.wizardVerifyConfigCancelled(), false, std::nullopt, std::nullopt, QString(),
                                       QString(), content);
    } else if (createRow && _attempt && _attempt->hostKeyDeclined) {
        banner = new WizardErrorBanner(l.wizardSftpHostKeyDeclined(), false, std::nullopt, std::nullopt, QString(),
                                       QString(), content);
    } else if (createRow && _attempt && _attempt->hostKeyFailed) {
        banner = new WizardErrorBanner(l.wizardSftpHostKeyReadFailed(), false, std::nullopt, text,
                                       l.wizardErrorShowDetails(), l.wizardErrorHideDetails(), content);
    } else if (createRow && !text) {
        banner = new WizardErrorBanner(l.wizardVerifyCreateFailed(), false, std::nullopt, std::nullopt, QString(),
                                       QString(), content);
    } else {
        banner = new WizardErrorBanner(localizedCreateRemoteError(l, text.value_or(QString())), false, std::nullopt,
                                       std::nullopt, QString(), QString(), content);
    }
    banner->setObjectName(QStringLiteral("wizardVerifyBanner"));
    _banner = banner;
    _bannerBox->addWidget(banner);
    // Waits until the attempt is over, since a failed check may be drawn while it is still
    // running. A result already logged blocks this one.
    if (_oauth && _attempt && !_attempt->running && !_attempt->authLogged) {
        _attempt->authLogged = true;
        verifyLogAuth(_pending->provider.name, QStringLiteral("fail"));
    }
}

// Reads the texts from the widgets, not from the state, so it reports what is on display. Rows
// removed by refresh have left the layout and are not counted, even if not yet deleted.
QStringList VerifyStep::rowTexts() const
{
    QStringList out;
    if (!_rows)
        return out;
    for (int i = 0; i < _rows->count(); ++i) {
        QWidget* row = _rows->itemAt(i)->widget();
        if (!row)
            continue;
        auto* label = row->findChild<QLabel*>(QStringLiteral("wizardVerifyRowLabel"));
        // A row labelled Connect with a failed check gives "Connect:failed"; without its label the
        // part before the colon is empty.
        out.append((label ? label->text() : QString()) + QLatin1Char(':')
                   + row->property("wizardCheckStatus").toString());
    }
    return out;
}

} // namespace cirrodesk
