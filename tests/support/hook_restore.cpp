#include "support/hook_restore.h"

#include "base/hook.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

class HookRestoreListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { HookBase::restoreTestReplacements(); }
};

} // namespace

void restoreHookReplacementsAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookRestoreListener);
}

} // namespace cirrodesk::test
