// The rclone.conf watcher's notice on the main page: one notice at a time and
// its restart offer, through the interface's prompts.
#include "core/daemon/rclone_config_watcher_fixture.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/components/widget_prompts.h"

#include <QPushButton>
#include <QWidget>

using namespace cirrodesk::test;

namespace {

// Drives three edits of the configuration through one watcher: a failed cache clearing that offers
// a restart, a successful one that replaces the offer, and another failed one whose offer is
// clicked.
TEST_F(WatcherTest, TheMainPageShowsOneNoticeAndItsRestartOffer)
{
    LocalizationScope::instance().setLocale(AppLocale(s("en")));
    QWidget page;
    page.resize(800, 600);
    page.show();
    // This hook and the restart one refer to locals of the test, so both are replaced at its end,
    // before the locals go.
    DialogPresenter::mainPage = [&page] { return &page; };
    WidgetPrompts::install();
    // With no hook of its own here, the notice has to reach the page through the prompts installed
    // above.
    RcloneConfigWatcher::showNotice = nullptr;
    int restarts = 0;
    RcloneConfigWatcher::restartDaemon = [&restarts]() -> QCoro::Task<void> {
        ++restarts;
        co_return;
    };
    RcloneConfigWatcher::configuredConfigLocation = [this] { return path; };
    // Counts visible notices, not all children, because a replaced notice may still exist as a
    // hidden child of the page.
    const auto shown = [&page] {
        QList<TransientNotice*> visible;
        for (TransientNotice* notice : page.findChildren<TransientNotice*>()) {
            if (notice->isVisible())
                visible.append(notice);
        }
        return visible;
    };
    startWatching();
    const AppLocalizations& l = *LocalizationScope::instance().current();

    // The cache could not be cleared: the change waits for a restart.
    clearWorks = false;
    dump["b"]["remote"] = "a:other";
    editAndWaitForCheck("edited");
    ASSERT_EQ(shown().size(), 1);
    TransientNotice* offer = shown().first();
    EXPECT_EQ(offer->text(), l.rcloneConfigChangedMessage());
    ASSERT_NE(offer->actionButton(), nullptr);
    EXPECT_EQ(offer->actionButton()->text(), l.restartNow());

    // A later change replaces it.
    clearWorks = true;
    // A mount of remote b, the one being edited, is what makes the expected message name "b".
    mounts = { s("b:/mnt/b") };
    dump["b"]["remote"] = "a:third";
    editAndWaitForCheck("edited again");
    // Waits for the count and the text together, since one visible notice could still be the old
    // offer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TransientNotice*> now = shown();
            return now.size() == 1 && now.first()->text() == l.rcloneConfigReloadedRemount(s("b"));
        },
        5000));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().first()->text(), l.rcloneConfigReloadedRemount(s("b")));
    // The reload worked, so this notice has no restart to offer.
    EXPECT_EQ(shown().first()->actionButton(), nullptr);

    // Restart Now restarts rclone and watches the configured file again.
    clearWorks = false;
    dump["a"]["copy_links"] = "true";
    editAndWaitForCheck("third edit");
    ASSERT_EQ(shown().size(), 1);
    ASSERT_NE(shown().first()->actionButton(), nullptr);
    shown().first()->actionButton()->click();
    // The click starts asynchronous work; the restart count alone could be reached before the
    // watcher is watching again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1 && watcher.watching(); }, 3000));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(watcher.configPath(), std::optional<QString>(path));

    DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
    UserPrompts::install(nullptr);
    RcloneConfigWatcher::restartDaemon = []() -> QCoro::Task<void> { co_return; };
    RcloneConfigWatcher::configuredConfigLocation = nullptr;
}

} // namespace
