#pragma once

// How the wizard hands over to other features once its dialog has closed: the
// folder compare, the explorer and the job manager. Replaceable, so that tests
// record the hand-overs.

#include "wizard/wizard_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace cirrodesk {

class WizardHandoff {
public:
    virtual ~WizardHandoff();
    // The installed hand-off, else WizardHandoffImpl.
    static WizardHandoff& instance();
    static void setInstance(WizardHandoff* handoff);

    // The folder compare with the source on the left and the destination on the right.
    virtual void openCompare(QWidget* context, const WizardState& state) = 0;
    // The explorer at browseRemote / browsePath.
    virtual void openBrowse(const WizardState& state) = 0;
    // The explorer at mountRemote / mountRemotePath.
    virtual void openMount(const WizardState& state) = 0;
    // The explorer at the root of the new crypt remote.
    virtual void openCrypt(const WizardState& state) = 0;
    // The job manager on the main page with the job selected.
    virtual void openJobManager(QWidget* context, qint64 jobId) = 0;

    // Runs action after the next frame, and only while context still exists
    // (nothing happens when it is gone by then).
    static void afterNextFrame(QPointer<QWidget> context, std::function<void(QWidget* context)> action);
};

class WizardHandoffImpl : public WizardHandoff {
public:
    void openCompare(QWidget* context, const WizardState& state) override;
    void openBrowse(const WizardState& state) override;
    void openMount(const WizardState& state) override;
    void openCrypt(const WizardState& state) override;
    void openJobManager(QWidget* context, qint64 jobId) override;
};

} // namespace cirrodesk
