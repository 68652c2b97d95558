/*
 * Passes the wizard's finished choices on to the folder compare, the explorer or the job manager.
 * Callers reach the current hand-off through instance, which a service slot supplies, and each
 * method of the default one only maps state fields to a call on another feature.
 */
#include "ui/wizard/wizard_handoff.h"

#include "base/service_slot.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/shell/main_menu_hooks.h"

#include <QTimer>

namespace cirrodesk {

namespace {
// The function is the slot's source for the default hand-off, used when no other is installed.
ServiceSlot<WizardHandoff> g_wizardHandoffSlot([]() -> WizardHandoff* { return new WizardHandoffImpl(); });
} // namespace

// A hand-off that goes away is never left installed.
WizardHandoff::~WizardHandoff() { g_wizardHandoffSlot.uninstall(this); }

WizardHandoff& WizardHandoff::instance() { return g_wizardHandoffSlot.get(); }

void WizardHandoff::setInstance(WizardHandoff* handoff) { g_wizardHandoffSlot.install(handoff); }

void WizardHandoff::afterNextFrame(QPointer<QWidget> context, std::function<void(QWidget* context)> action)
{
    // One frame at 60 Hz: the closed dialog has been taken off the screen.
    QTimer::singleShot(16, [context, action = std::move(action)] {
        // The QPointer turns null when the widget is destroyed, so the action never receives a
        // dangling pointer.
        if (context)
            action(context.data());
    });
}

void WizardHandoffImpl::openCompare(QWidget* context, const WizardState& state)
{
    MainMenuHooks::showFolderCompare(context, MenuPanelPlace { state.srcRemote, state.srcPath },
                                     MenuPanelPlace { state.dstRemote, state.dstPath });
}

void WizardHandoffImpl::openBrowse(const WizardState& state)
{
    ExplorerNavigation::openRemotePathInExplorer(state.browseRemote, state.browsePath);
}

void WizardHandoffImpl::openMount(const WizardState& state)
{
    ExplorerNavigation::openRemotePathInExplorer(state.mountRemote, state.mountRemotePath);
}

void WizardHandoffImpl::openCrypt(const WizardState& state)
{
    // The empty path stands for the root, so the explorer opens the new remote at its top.
    ExplorerNavigation::openRemotePathInExplorer(state.cryptName, QString());
}

void WizardHandoffImpl::openJobManager(QWidget* context, qint64 jobId)
{
    JobDialogHooks::showJobManager(context, jobId);
}

} // namespace cirrodesk
