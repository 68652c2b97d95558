/*
 * Shows the wizard as a frameless modal dialog and does the work that follows its closing. show()
 * is a coroutine that resets the shared controller, opens the dialog, waits for it to end, and
 * then records the outcome, wipes the secrets, waits for a running verification and removes
 * unverified remotes, in that order. A hand-off to the compare or browse view closes the dialog
 * first and opens the view afterwards. Two globals hold the open dialog and whether a show() is
 * still in progress.
 */
#include "ui/wizard/onboarding_wizard.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/wizard/wizard_handoff.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/dprint.h"
#include "settings/settings_controller.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_remote_service.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace cirrodesk {

namespace {
// A guarded pointer, so it turns null by itself when the dialog is deleted.
QPointer<OnboardingWizard> gOpenWizard;
// Stays true longer than the dialog exists: it also covers the waiting and clean-up after closing,
// so a new session cannot reset the controller while the old one is still using it.
bool gWizardShowing = false;
} // namespace

OnboardingWizard* OnboardingWizard::current()
{
    return gOpenWizard.data();
}

// Fits the dialog inside the window with 32 pixels to spare in each direction. A 1000 by 700
// window leaves 968 by 668, clamped to 900 by 650. A 600 by 400 window leaves 568 by 368; the
// clamp raises that to 720 by 520 and the outer min brings it back to 568 by 368, so a small
// window wins over the minimum size.
QSize OnboardingWizard::dialogSize(QSize windowSize)
{
    const int maxWidth = windowSize.width() - 32;
    const int maxHeight = windowSize.height() - 32;
    return { std::min(std::clamp(maxWidth, 720, 900), maxWidth), std::min(std::clamp(maxHeight, 520, 650), maxHeight) };
}

OnboardingWizard::OnboardingWizard(WizardController& controller, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint)
    , _controller(controller)
    , _window(window)
{
    setObjectName(QStringLiteral("onboardingWizard"));
    setWindowTitle(textsOf(window).wizardMenuButton());
    // Lets the corners outside the rounded shape drawn in paintEvent show what lies behind the
    // dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    // The window's own styles stop at the wizard: its views draw on its background.
    setStyleSheet(QStringLiteral("QLabel { background: transparent; } "
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(this);
    // Keeps the scaffold off the outermost pixel, where paintEvent draws the border.
    layout->setContentsMargins(1, 1, 1, 1);
    QPointer<OnboardingWizard> self(this);
    WizardFrameActions actions;
    actions.close = [self] {
        if (self)
            self->reject();
    };
    actions.openCompare = [self](WizardState state) {
        if (self)
            self->handOff(true, std::move(state));
    };
    actions.openBrowse = [self](WizardState state) {
        if (self)
            self->handOff(false, std::move(state));
    };
    actions.context = window;
    _scaffold = new WizardScaffold(controller, actions, this);
    layout->addWidget(_scaffold);
    // Size and position are taken from the window once, at opening; without a window both are left
    // to Qt.
    if (window) {
        setFixedSize(dialogSize(window->size()));
        const QPoint centre = window->mapToGlobal(window->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
}

OnboardingWizard::~OnboardingWizard() = default;

void OnboardingWizard::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one pixel pen is centred on its path, so moving the path in by half a pixel puts the line
    // on whole pixels and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, theme.background);
    painter.setPen(QPen(CustomDialog::borderColor(), 1));
    painter.drawPath(path);
}

// Closes the wizard, then opens the compare or browse view with the state it was given. The window
// pointer is copied and the state moved into the callback, because the dialog may already be
// deleted when the callback runs.
void OnboardingWizard::handOff(bool compare, WizardState state)
{
    QPointer<QWidget> window = _window;
    reject();
    WizardHandoff::afterNextFrame(window, [compare, state = std::move(state)](QWidget* context) {
        if (compare)
            WizardHandoff::instance().openCompare(context, state);
        else
            WizardHandoff::instance().openBrowse(state);
    });
}

QCoro::Task<void> OnboardingWizard::show(QWidget* context)
{
    if (gWizardShowing)
        co_return;
    gWizardShowing = true;
    // The destructor clears the flag on every way out of the coroutine, exceptions included;
    // otherwise one failure would keep the wizard from opening again.
    struct WizardShowingReset {
        ~WizardShowingReset() { gWizardShowing = false; }
    } showingReset;
    WizardController& controller = WizardController::instance();
    // Comes before the dialog is built, because wizard pages read the controller's state in their
    // constructors.
    controller.reset();
    controller.setPendingRemote(std::nullopt);
    controller.setPendingVerify(nullptr);

    QWidget* window = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new OnboardingWizard(controller, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    gOpenWizard = dialog;
    // Created before open() so that an end during opening is noticed. The hasEnded check then
    // avoids waiting for a signal that has already been sent.
    detail::DialogEndWaiter waiter(dialog);
    dialog->open();
    if (!waiter.hasEnded())
        co_await qCoro(&waiter, &detail::DialogEndWaiter::ended);

    // The outcome, then the setting, whatever the outcome.
    const WizardState closing = controller.state();
    WizardController::logWizardDone(closing.task, closing.completedSuccessfully);
    SettingsController::instance().updateWizardCompleted(true);

    // No secret outlives the dialog: the crypt passwords (the salt is the
    // second one) and the option values of the remote being prepared. A
    // verification run holds its own copy.
    WizardCryptChange wipe;
    wipe.password = QString();
    wipe.password2 = QString();
    wipe.salt = QString();
    controller.setCrypt(wipe);
    controller.setPendingRemote(std::nullopt);

    // A verification still running may create a remote that the clean-up
    // must see; wait for it a little, without blocking the window.
    if (std::shared_ptr<WizardVerifyRun> run = controller.pendingVerify()) {
        // Waits at most verifyWaitLimit, ten seconds unless changed. After that the clean-up goes
        // ahead with what the state holds.
        const bool ended = co_await WizardVerifyRun::waitFor(run, verifyWaitLimit);
        if (!ended)
            appLogWarning(QStringLiteral("Wizard: verify attempt still running at close; cleaning up without it"));
        controller.setPendingVerify(nullptr);
    }
    try {
        // Reads the state again instead of using the copy taken at closing, so a remote recorded
        // during the wait is included.
        co_await cleanUpUnverifiedRemotes(controller.state(), WizardRemoteService::instance());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Wizard: clean-up failed: ") + QString::fromUtf8(error.what()));
    }
}

// The state is taken by value because it has to last across the awaits; the service is a reference
// and must outlive the coroutine.
QCoro::Task<void> OnboardingWizard::cleanUpUnverifiedRemotes(WizardState state, WizardRemoteService& service)
{
    QStringList removed;
    for (const QString& name : unverifiedAttemptedRemotes(state)) {
        bool ok = false;
        try {
            ok = co_await service.deleteRemote(name);
        } catch (const std::exception&) {
            // A throw counts the same as a refused deletion, so one stubborn remote does not stop
            // the remaining ones from being tried.
            ok = false;
        }
        if (ok) {
            removed.append(name);
            appLogInfo(QStringLiteral("Wizard: removed unverified remote '") + name
                       + QStringLiteral("' left by an unfinished session"));
        } else {
            appLogWarning(QStringLiteral("Wizard: could not remove unverified remote '") + name
                          + QStringLiteral("'; it stays in rclone config"));
        }
    }
    // With nothing deleted, the remote list and the caches are still correct, so both calls are
    // skipped.
    if (removed.isEmpty())
        co_return;
    co_await service.refreshRemoteList();
    if (!co_await service.clearFsCacheAfterRemoving(removed))
        appLogWarning(QStringLiteral("Wizard: fscache/clear failed after removing unverified remotes"));
}

} // namespace cirrodesk
