// The wizard's preview on a first start's profile: no rclone.conf chosen, the
// remotes only in rclone's own default file, the embedded daemon of rclone
// 1.60.1 (which cannot be asked for its file) started by its supervision.
#include "ui/wizard/dryrun_step.h"

#include "wizard/wizard_controller.h"

#include "ui/default_profile_daemon.h"

#include "support/text.h"

#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace cirrodesk::test {

using WizardDefaultProfileTest = DefaultProfileDaemonTest;

TEST_F(WizardDefaultProfileTest, TheSyncPreviewShowsWhatWouldChangeAndChangesNothing)
{
    writeFile(remoteFile(s("src/a.txt")), "alpha");
    writeFile(remoteFile(s("dst/extra.txt")), "only here");
    const QStringList before = tree();
    WizardController wizard;
    WizardController::setInstance(&wizard);
    const auto noWizard = qScopeGuard([] { WizardController::setInstance(nullptr); });
    wizard.selectTask(WizardTask::sync);
    wizard.skipRemote();
    WizardJobChange change;
    change.srcRemote = s("src");
    change.srcPath = s("");
    change.dstRemote = s("dst");
    change.dstPath = s("");
    wizard.setJob(change);

    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto* dry = new DryrunStep(wizard, &window);
    dry->resize(900, 600);
    dry->show();
    ASSERT_TRUE(QTest::qWaitFor([dry] { return !dry->isRunning(); }, 60000));
    ASSERT_FALSE(dry->error()) << dry->error()->toStdString();
    ASSERT_TRUE(wizard.state().dryRun);
    EXPECT_EQ(wizard.state().dryRun->copyCount, 1);
    EXPECT_EQ(wizard.state().dryRun->deleteCount, 1);
    EXPECT_EQ(tree(), before);
}

} // namespace cirrodesk::test
