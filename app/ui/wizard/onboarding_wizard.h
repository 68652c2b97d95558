#pragma once

// The onboarding wizard's modal dialog: opening it from a fresh state, and
// what closing it does (the outcome event, marking the wizard as completed,
// wiping the secrets it held, waiting briefly for a running verification and
// removing the remotes it created that nothing keeps).

#include "wizard/wizard_state.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

class WizardController;
class WizardRemoteService;
class WizardScaffold;

class OnboardingWizard : public QDialog {
    Q_OBJECT
public:
    // How long closing waits for a verification run that is still going.
    static inline std::chrono::milliseconds verifyWaitLimit = std::chrono::seconds(10);

    // Opens the wizard over context's window; completes once it has closed
    // and cleaned up. A second call while one is open does nothing.
    static QCoro::Task<void> show(QWidget* context);
    // The wizard that is open now, if any.
    static OnboardingWizard* current();

    // The dialog's size in a window of this size.
    static QSize dialogSize(QSize windowSize);

    // Deletes, one after another, the remotes this session created and nothing
    // retains; then refreshes the remote list and clears rclone's caches once.
    static QCoro::Task<void> cleanUpUnverifiedRemotes(WizardState state, WizardRemoteService& service);

    OnboardingWizard(WizardController& controller, QWidget* window);
    ~OnboardingWizard() override;
    WizardScaffold* scaffold() const { return _scaffold; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void handOff(bool compare, WizardState state);

    WizardController& _controller;
    QPointer<QWidget> _window;
    WizardScaffold* _scaffold;
};

} // namespace cirrodesk
