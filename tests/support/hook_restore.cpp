#include "support/hook_restore.h"

#include "base/hook.h"
#include "rc/embedded_daemon_state.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

class HookRestoreListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        HookBase::restoreTestReplacements();
        // What a test's daemon proved ends with it.
        EmbeddedDaemonState::resetForTests();
    }
};

} // namespace

void restoreHookReplacementsAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookRestoreListener);
}

} // namespace cirrodesk::test
