// The tray menu: its entries as data and the real menu built from them.

#include "ui/shell/tray_controller.h"
#include "ui/shell/tray_menu.h"
#include "ui/theme/app_theme.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"

#include "support/await_task.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

using Kind = TrayMenuEntry::Kind;

// Checks the tray menu at two levels. TrayMenuModel::build turns texts, remote names and mounts
// into a list of entries that is compared as plain text, and TrayController turns such entries
// into a QMenu whose actions are triggered like a user's picks. The controller reaches remotes,
// mounts and actions through static function hooks, so the fixture replaces them before a test
// asks for the instance and leaves inert ones behind. Picks end in coroutines, which is why the
// tests run the event loop before they compare what was picked.
const TrayMenuTexts kTexts { QStringLiteral("Show Window"), QStringLiteral("Exit"), QStringLiteral("Unmount all"),
                             QStringLiteral("New mount"),   QStringLiteral("Open"), QStringLiteral("Mount") };

// "key|label|kind|checked" per entry, submenus indented by two blanks.
void describe(const QList<TrayMenuEntry>& menu, QStringList& lines, QSet<int>& ids, const QString& indent = {})
{
    // The id set is passed by reference through the recursion, so an id used in a submenu and
    // again in its parent is caught as well as one repeated among siblings.
    for (const TrayMenuEntry& e : menu) {
        EXPECT_FALSE(ids.contains(e.id)) << e.id;
        ids.insert(e.id);
        lines.append(indent + QStringList { e.key, e.label, QString::number(int(e.kind)), e.checked ? "x" : "" }.join(u'|'));
        describe(e.submenu, lines, ids, indent + QStringLiteral("  "));
    }
}

QStringList describe(const QList<TrayMenuEntry>& menu)
{
    QStringList lines;
    // The set starts empty on each call, so this checks ids within one menu and says nothing about
    // two builds.
    QSet<int> ids;
    describe(menu, lines, ids);
    return lines;
}

TEST(TrayMenuModelTest, ListsRemotesAndTheMountsThatHaveARemoteAndAMountPoint)
{
    // Mounts 2 and 3 have to disappear. Mount 1 becomes key mount-remote-1 with the label
    // "gdrive:photos (/mnt/p)", and its state "mounted" sets the check mark that mount 4 lacks.
    const QList<TrayMount> mounts {
        { 1, "gdrive", "photos", "/mnt/p", "mounted" },
        { 2, "s3", "bucket", "", "mounted" },       // no mount point
        { 3, "", "x", "/mnt/x", "unmounted" },       // no remote
        { 4, "my-s3", "bucket/a", "/mnt/b", "unmounted" },
    };
    const QList<TrayMenuEntry> menu = TrayMenuModel::build(kTexts, { "gdrive", "my-s3" }, mounts);
    EXPECT_EQ(describe(menu), (QStringList {
                                  "show-window|Show Window|0|",
                                  "||2|",
                                  "|Open|3|",
                                  "  open-remote-gdrive|gdrive|0|",
                                  "  open-remote-my-s3|my-s3|0|",
                                  "|Mount|3|",
                                  "  mount-remote-1|gdrive:photos (/mnt/p)|1|x",
                                  "  mount-remote-4|my-s3:bucket/a (/mnt/b)|1|",
                                  "  ||2|",
                                  "  mount-remote-unmount-all|Unmount all|0|",
                                  "  mount-remote-new-mount|New mount|0|",
                                  "||2|",
                                  "exit-app|Exit|0|",
                              }));
    // Top-level positions are 0 show, 1 separator, 2 Open, 3 Mount, 4 separator, 5 exit; the index
    // checks here and in the tests below rely on that order.
    EXPECT_TRUE(menu[1].disabled);
    EXPECT_EQ(menu[3].submenu[0].icon, QStringLiteral("assets/images/local.png"));
    // Found again by id, inside a submenu too.
    EXPECT_EQ(TrayMenuModel::find(menu, menu[3].submenu[1].id)->key, QStringLiteral("mount-remote-4"));
    // An id that no entry has gives an empty result, so a caller has to test it before using the
    // entry.
    EXPECT_FALSE(TrayMenuModel::find(menu, -1));
}

TEST(TrayMenuModelTest, WithoutRemotesAndMountsOnlyNewMountRemains)
{
    const QList<TrayMenuEntry> menu = TrayMenuModel::build(kTexts, {}, {});
    // The Open entry stays in place with an empty submenu, which keeps Mount at index 3.
    EXPECT_TRUE(menu[2].submenu.isEmpty());
    // Without mounts the separator and "Unmount all" go too, not just the mount lines.
    EXPECT_EQ(describe(menu[3].submenu), QStringList { "mount-remote-new-mount|New mount|0|" });
    // Ids stay unique across builds.
    const QList<TrayMenuEntry> again = TrayMenuModel::build(kTexts, {}, {});
    EXPECT_NE(again[0].id, menu[0].id);
}

class TrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        TrayController::resetForTests();
        // The name "a-b-c" contains the same dashes that separate the parts of an entry key, so a
        // pick proves that the whole name comes back and not a piece of it.
        TrayController::remoteNames = [] { return QStringList { "gdrive", "a-b-c" }; };
        TrayController::openRemote = [this](QString name) -> QCoro::Task<void> {
            picked.append("open " + name);
            co_return;
        };
        // The hook receives text, not a number: mount 7 arrives as "7", the two fixed entries as
        // "unmount-all" and "new-mount".
        TrayController::mountItem = [this](QString text) -> QCoro::Task<void> {
            picked.append("mount " + text);
            co_return;
        };
    }
    void TearDown() override
    {
        // The hooks set in SetUp capture this fixture. They are static and would outlive it, so
        // they are replaced by lambdas without captures before the fixture is destroyed.
        TrayController::resetForTests();
        TrayController::remoteNames = [] { return QStringList(); };
        // SetUp does not touch this hook, but single tests make it throw or return a mount, and
        // that must not reach the next test.
        TrayController::configuredMounts = []() -> QCoro::Task<QList<TrayMount>> { co_return QList<TrayMount>(); };
        TrayController::openRemote = [](QString) -> QCoro::Task<void> { co_return; };
        TrayController::mountItem = [](QString) -> QCoro::Task<void> { co_return; };
        Global::resetForTests();
    }

    // Searches depth first and returns the first action with exactly this text, or nullptr. A
    // submenu's own title is compared before its contents.
    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
            if (a->menu())
                if (QAction* inner = action(a->menu(), text))
                    return inner;
        }
        return nullptr;
    }

    QStringList picked;
};

TEST_F(TrayControllerTest, MountsThatCannotBeLoadedLeaveAMenuWithoutThem)
{
    TrayController::configuredMounts = []() -> QCoro::Task<QList<TrayMount>> {
        // The co_return below makes the lambda a coroutine, so the exception is kept in the task
        // and appears when the task is awaited, not when the hook is called.
        throw std::runtime_error("database locked");
        co_return QList<TrayMount>();
    };
    TrayController& tray = TrayController::instance();
    awaitTask(tray.setTrayContextMenu());
    ASSERT_NE(tray.menu(), nullptr);
    // The one entry left is "New mount"; the failed load costs the mounts but not the menu.
    EXPECT_EQ(tray.menuModel()[3].submenu.size(), 1);
    bool logged = false;
    // Looks through the whole history because other messages may have been logged before or after
    // this one.
    for (const AppLogRecord& record : Global::appLogger().history())
        logged |= record.message == QStringLiteral("Error loading mounts for tray menu: database locked");
    EXPECT_TRUE(logged);
}

TEST_F(TrayControllerTest, PickingEntriesOfTheRealMenuReachesTheirActions)
{
    TrayController& tray = TrayController::instance();
    // An empty remote path leaves nothing after the colon, hence the label "gdrive: (/mnt/g)".
    const QList<TrayMount> mounts { { 7, "gdrive", "", "/mnt/g", "mounted" } };
    awaitTask(tray.setTrayContextMenu(mounts));
    QMenu* menu = tray.menu();
    ASSERT_NE(menu, nullptr);
    QAction* mount = action(menu, QStringLiteral("gdrive: (/mnt/g)"));
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(mount->isChecked());

    action(menu, QStringLiteral("a-b-c"))->trigger();
    mount->trigger();
    action(menu, QStringLiteral("Unmount all"))->trigger();
    action(menu, QStringLiteral("New mount"))->trigger();
    // Waiting for at least four picks, not exactly four, lets a surplus pick show up in the
    // comparison below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() >= 4; }, 5000))
        << picked.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(picked, (QStringList { "open a-b-c", "mount 7", "mount unmount-all", "mount new-mount" }));
}

// Every label of the menu, the submenus' own included, is in the interface
// language, here German.
TEST_F(TrayControllerTest, TheMenuIsInTheInterfaceLanguage)
{
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    // The guard also runs when an ASSERT leaves the test early, so later tests do not inherit
    // German.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    TrayController::configuredMounts = []() -> QCoro::Task<QList<TrayMount>> {
        co_return QList<TrayMount> { { 7, "gdrive", "", "/mnt/g", "mounted" } };
    };
    TrayController& tray = TrayController::instance();
    tray.setupTray();
    // setupTray is not awaited here, so the test polls until both the icon and the menu exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.hasIcon() && tray.menu(); }, 5000));

    QStringList top;
    for (QAction* a : tray.menu()->actions())
        top.append(a->text());
    // The empty strings are the separators, whose actions have no text.
    EXPECT_EQ(top, (QStringList { "Fenster anzeigen", "", "Öffnen", "Einhängen", "", "Beenden" }));
    QMenu* mount = tray.menu()->actions().at(3)->menu();
    ASSERT_NE(mount, nullptr);
    QStringList mountEntries;
    for (QAction* a : mount->actions())
        mountEntries.append(a->text());
    EXPECT_EQ(mountEntries, (QStringList { "gdrive: (/mnt/g)", "", "Alle aushängen", "Neue Einhängung" }));
}

} // namespace

// The panel's colour is not known: the icon has to stand out on a light and on
// a dark one, in the light theme and in the dark one.
TEST_F(TrayControllerTest, TheIconShowsOnALightAndOnADarkPanel)
{
    const auto restore = qScopeGuard([] { AppTheme::setCurrent(AppTheme::light()); });
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        // Drops the controller of the previous round, so that the icon examined below is set up
        // under the theme chosen next.
        TrayController::resetForTests();
        AppTheme::setCurrent(dark ? AppTheme::dark() : AppTheme::light());
        TrayController& tray = TrayController::instance();
        tray.setupTray();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray.hasIcon(); }, 5000));
        const QIcon icon = tray.trayIcon()->icon();
        // A mask icon may be recoloured by the platform, and then the pixels measured below would
        // not be what the panel shows.
        EXPECT_FALSE(icon.isMask());
        for (const QColor panel : { QColor(Qt::white), QColor(0x20, 0x20, 0x20) }) {
            SCOPED_TRACE(panel.name().toStdString());
            QImage shown(22, 22, QImage::Format_RGB32);
            shown.fill(panel);
            QPainter painter(&shown);
            icon.paint(&painter, shown.rect());
            painter.end();
            // Most of the icon's area differs clearly from the panel.
            int distinct = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    // The distance is the sum of the three channel differences, from 0 to 765. On
                    // the 0x20 panel a grey of 0x48 is 40 away per channel, 120 in all, and does
                    // not count yet.
                    const int d = std::abs(c.red() - panel.red()) + std::abs(c.green() - panel.green())
                                  + std::abs(c.blue() - panel.blue());
                    distinct += d > 120 ? 1 : 0;
                }
            }
            // The image has 22 x 22 = 484 pixels and 484 / 3 is 161 in whole numbers, so at least
            // 162 have to differ.
            EXPECT_GT(distinct, shown.width() * shown.height() / 3);
        }
    }
}
