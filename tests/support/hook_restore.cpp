#include "support/hook_restore.h"

#include "base/hook.h"
#include "base/preferences.h"
#include "db/job_database.h"
#include "remotes/fetch_remote_list.h"
#include "rc/embedded_daemon_state.h"
#include "settings/settings_controller.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

class HookRestoreListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { HookBase::beginTest(); }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Also the production wiring a test ran (its installs).
        HookBase::endTest();
        // What a test's daemon proved ends with it. The next test starts
        // with no daemon of ours known: a request a finished test left behind
        // is refused at once rather than held into the next test (a test
        // that needs the state before any word calls resetForTests itself).
        EmbeddedDaemonState::resetForTests();
        EmbeddedDaemonState::lost();
        // The process-wide preference stores a test opened (over its own
        // folders, often through a store of its fixture that is gone now)
        // are closed: the next test opens its own.
        Preferences::resetInstance();
        // So is the settings controller made over the closed store.
        SettingsController::resetForTests();
        // And the remote list read from that test's daemon.
        FetchRemoteList::resetForTests();
        // The job database a test opened lies in that test's folders: the
        // next test opens the one its own folders name, not the rows of this
        // one.
        QCoro::waitFor(JobDatabase::closeDatabase());
    }
};

} // namespace

void restoreHookReplacementsAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookRestoreListener);
}

} // namespace cirrodesk::test
