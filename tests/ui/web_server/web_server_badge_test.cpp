// The status bar's web-server badge follows the real server: absent while it
// is stopped, "Web :<port>" with the browser address while it runs.
#include "ui/web_server/web_server_badge.h"

#include "lifecycle/app_lock_password.h"
#include "platform/linux_platform.h"
#include "ui/shell/main_page_hooks.h"
#include "web_server/web_server.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Records the addresses it is asked to open instead of opening them.
class BadgeUrlPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        // Only recorded, and reported back as a success; no browser starts, so the test can
        // compare the exact address.
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

TEST(WebServerBadgeView, AppearsWithThePortWhileTheServerRunsAndOpensItsAddress)
{
    WebServer server;
    WebServerConfig config;
    config.enabled = true;
    // The port differs from run to run, so the expected label and addresses below are built from
    // config.port rather than written out.
    config.port = test::pickFreeLoopbackPort();
    config.password = AppLockPassword::hash(QStringLiteral("pass"), 1000);
    server.setConfig(config);

    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* badge = new WebServerBadge(server, &bar);
    layout->addWidget(badge);
    // A child of a hidden parent is never visible, so the bar has to be shown first; only then
    // does the next check say something about the badge itself.
    bar.show();
    EXPECT_FALSE(badge->isVisible());

    ASSERT_TRUE(test::awaitTask(server.start()));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->label(), QStringLiteral("Web :%1").arg(config.port));
    EXPECT_EQ(badge->toolTip(), QStringLiteral("http://127.0.0.1:%1").arg(config.port));

    BadgeUrlPlatform platform;
    // The platform lives on this test's stack, so the instance is set back to null right after the
    // click, before the object goes out of scope.
    Platform::setInstance(&platform);
    QStringList events;
    MainPageHooks::logUsageEvent = [&events](const QString& event, const QVariantMap&) { events.append(event); };
    QTest::mouseClick(badge, Qt::LeftButton);
    Platform::setInstance(nullptr);
    EXPECT_EQ(platform.opened, QList<QUrl> { QUrl(QStringLiteral("http://127.0.0.1:%1").arg(config.port)) });
    EXPECT_EQ(events, QStringList { QStringLiteral("click_web_badge") });

    // The badge is checked once the stop has completed, and with no click or refresh between.
    test::awaitTask(server.stop());
    EXPECT_FALSE(badge->isVisible());
}

} // namespace
