// The tray's mount entries behind the app lock.
#include "lifecycle/app_lock.h"
#include "mounts/mount_remote.h"

#include "support/await_task.h"
#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

QCoro::Task<bool> trayMountItemAnswer(bool answer)
{
    co_return answer;
}

class TrayMountItemTest : public ::testing::Test {
protected:
    void SetUp() override { AppLock::resetForTests(); }
    void TearDown() override { AppLock::resetForTests(); }

    // Runs the key through the real app-lock gate; answers what ran.
    QStringList run(const QString& key)
    {
        auto ran = std::make_shared<QStringList>();
        const std::function<QCoro::Task<bool>()> gate = []() -> QCoro::Task<bool> {
            co_return co_await AppLock::instance().showGate();
        };
        const std::function<QCoro::Task<void>()> openNewMount = [ran]() -> QCoro::Task<void> {
            return trayMountItemRecord(ran, s("new"));
        };
        const std::function<QCoro::Task<void>(qint64)> toggle = [ran](qint64 id) -> QCoro::Task<void> {
            return trayMountItemRecord(ran, s("toggle %1").arg(id));
        };
        const std::function<QCoro::Task<void>()> unmountAll = [ran]() -> QCoro::Task<void> {
            return trayMountItemRecord(ran, s("unmount all"));
        };
        test::awaitTask(runTrayMountItem(key, gate, openNewMount, toggle, unmountAll));
        return *ran;
    }
    static QCoro::Task<void> trayMountItemRecord(std::shared_ptr<QStringList> ran, QString what)
    {
        ran->append(what);
        co_return;
    }
};

TEST_F(TrayMountItemTest, KeysChooseTheirActionOnlyWhenTheLockAdmits)
{
    int prompts = 0;
    bool answer = true;
    AppLock::instance().unlockPromptHook = [&prompts, &answer]() -> QCoro::Task<bool> {
        ++prompts;
        return trayMountItemAnswer(answer);
    };
    AppLock::instance().setEnabled(true);
    AppLock::instance().setUnlockRequired(true);

    const struct {
        const char* key;
        bool admitted;
        QStringList ran;
        int prompts;
    } cases[] = {
        { "", true, {}, 0 },
        { "abc", true, {}, 1 },
        { "12", true, { s("toggle 12") }, 1 },
        { "unmount-all", true, { s("unmount all") }, 1 },
        { "new-mount", true, { s("new") }, 1 },
        { "12", false, {}, 1 },
        { "unmount-all", false, {}, 1 },
        { "new-mount", false, {}, 1 },
    };
    for (const auto& c : cases) {
        prompts = 0;
        answer = c.admitted;
        EXPECT_EQ(run(s(c.key)), c.ran) << c.key << (c.admitted ? " admitted" : " refused");
        EXPECT_EQ(prompts, c.prompts) << c.key;
    }

    // Without the lock nothing is asked.
    AppLock::instance().setEnabled(false);
    prompts = 0;
    EXPECT_EQ(run(s("7")), QStringList { s("toggle 7") });
    EXPECT_EQ(prompts, 0);
}

} // namespace
