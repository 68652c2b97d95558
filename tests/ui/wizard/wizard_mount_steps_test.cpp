// The mount task's path, options and review steps in the real wizard frame on
// the offscreen platform, against the real daemon: the remote chips and
// folders, the mount types the daemon offers, the switches and cache chips,
// and the review's summary with "—" for what is not set.
#include "ui/wizard/mount_steps.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "mounts/mount_controller.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "wizard/wizard_controller.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

bool mountStepsSpinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

QStringList mountStepsTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->isVisibleTo(widget))
            texts.append(label->text());
    }
    return texts;
}

class WizardMountStepsTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        if (HasFatalFailure())
            return;
        const QString root = environment.makeDir(s("cloud"));
        environment.makeDir(s("cloud/photos"));
        const auto made = daemon.call(s("config/create"), { { "name", "cloud" },
                                                             { "type", "alias" },
                                                             { "parameters", { { "remote", root.toStdString() } } } });
        ASSERT_TRUE(made.ok()) << made.body.dump();
        FetchRemoteList::setInstance(&list);
        installRemoteListHooks();
        WizardController::setInstance(&wizard);
        test::awaitTask(list.fetchAllRemoteDetails());
    }
    void TearDown() override
    {
        scaffold.reset();
        QCoreApplication::processEvents();
        WizardController::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    template <typename Step>
    Step* waitBody()
    {
        Step* step = nullptr;
        mountStepsSpinUntil([&] { return (step = qobject_cast<Step*>(scaffold->body())) != nullptr; });
        return step;
    }

    FetchRemoteList list;
    WizardController wizard;
    std::unique_ptr<WizardScaffold> scaffold;
};

} // namespace

TEST_F(WizardMountStepsTest, PathOptionsAndReviewFollowTheState)
{
    WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
    scaffold = std::make_unique<WizardScaffold>(wizard, actions);
    scaffold->resize(1100, 760);
    scaffold->show();
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    auto* path = waitBody<MountPathStep>();
    ASSERT_TRUE(path);
    QPushButton* next = scaffold->footer()->primaryButton();
    EXPECT_FALSE(next->isEnabled());
    ASSERT_TRUE(mountStepsSpinUntil([&] { return path->chips()->entries().contains(s("cloud")); }));
    EXPECT_FALSE(path->chips()->entries().contains(s("/")));
    for (WizardRemoteChip* chip : path->chips()->chips()) {
        if (chip->text().contains(s("cloud")))
            chip->click();
    }
    EXPECT_EQ(wizard.state().mountRemote, s("cloud"));
    EXPECT_EQ(path->folders()->remote(), s("cloud"));
    EXPECT_TRUE(next->isEnabled()); // the root may be mounted
    WizardMountChange folder;
    folder.path = s("photos");
    wizard.setMount(folder);
    EXPECT_EQ(path->folders()->path(), s("photos"));
    next->click();

    // The mount point step is outside this test: the state gets a point.
    WizardMountChange point;
    point.mountPoint = s("/tmp/wizard-mount");
    wizard.setMount(point);
    wizard.goNext();
    auto* options = waitBody<MountOptionsStep>();
    ASSERT_TRUE(options);
    ASSERT_TRUE(mountStepsSpinUntil([&] { return options->mountTypesLoaded(); }));
    // The daemon's types are offered and its default preselected.
    const std::optional<MountOptions>& known = MountController::instance().mountOptions();
    const QStringList types = known ? known->mountTypes : QStringList();
    EXPECT_EQ(wizard.state().mountType, defaultMountType(types));
    QComboBox* dropdown = options->mountTypeDropdown();
    EXPECT_EQ(dropdown->currentText(), wizard.state().mountType);
    if (!types.isEmpty()) {
        EXPECT_EQ(dropdown->count(), types.size());
    }
    EXPECT_TRUE(next->isEnabled());
    options->findChild<QPushButton*>(s("wizardCacheMode_full"))->click();
    EXPECT_EQ(wizard.state().cacheMode, s("full"));
    options->findChild<WizardOptionToggle*>(s("wizardReadOnlyToggle"))->toggle()->setChecked(true);
    EXPECT_TRUE(wizard.state().readOnly);
    EXPECT_FALSE(wizard.state().networkDrive);
    next->click();

    auto* review = waitBody<MountReviewStep>();
    ASSERT_TRUE(review);
    EXPECT_EQ(next->text(), s("\u203A  Start Mount"));
    const QStringList texts = mountStepsTexts(review);
    for (const char* expected : { "cloud:photos", "/tmp/wizard-mount", "\u2014", "full", "On", "Off" })
        EXPECT_TRUE(texts.contains(s(expected))) << expected << " in " << texts.join(s(" | ")).toStdString();
}
