// What the terminal's shell is started with: the rclone.conf it is pointed
// at, the rclone executable put on its search path (with the "rclone" alias
// link for a shipped executable) and an environment without the
// application's secrets.
#include "terminal/rclone_terminal_alias.h"
#include "terminal/terminal_shell_setup.h"

#include "daemon/embedded_rclone_manager.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Reads the link itself, so it also works for a target that does not exist, as with the
// executables of the alias test. Where there is no link the result is an empty string.
QString terminalTestTarget(const QString& link)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    // readlink puts no terminating zero after the target, so the string is built from the returned
    // length.
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, int(n)));
}

// Returns void because ASSERT_TRUE can only be used in such a function. A failed open is reported
// as a failure but leaves only this helper, and the calling test goes on.
void terminalTestWrite(const QString& path)
{
    // The new style location lies in folders below home that nothing else in the test creates, and
    // QFile does not make missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[x]\ntype = memory\n");
}

// Uses lstat so that the number belongs to the link and not to the file it points at.
ino_t terminalTestInode(const QString& path)
{
    // Zeroed first, so a path that cannot be read gives 0 and not a random number.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

// The file name decides, not the folder: "/opt/rclone_arm64/rclone" can already be called as
// "rclone" and needs no link. An empty path needs none either.
TEST(RcloneTerminalAliasTest, OnlyTheShippedExecutablesNeedTheLink)
{
    EXPECT_TRUE(needsRcloneAlias(QStringLiteral("/opt/app/rclone_arm64")));
    EXPECT_TRUE(needsRcloneAlias(QStringLiteral("/opt/app/rclone_x86_64")));
    EXPECT_FALSE(needsRcloneAlias(QStringLiteral("/usr/bin/rclone")));
    EXPECT_FALSE(needsRcloneAlias(QStringLiteral("/opt/rclone_arm64/rclone")));
    EXPECT_FALSE(needsRcloneAlias(QString()));
}

// The steps build on each other in one folder: the link made first is the one kept next and then
// replaced. Neither executable is created, so the link has to be made without its target being
// there.
TEST(RcloneTerminalAliasTest, MakesKeepsOrReplacesTheLinkAndFailsOnAPlainFile)
{
    TempEnvironment environment;
    const QString folder = environment.root() + QStringLiteral("/support/bin");
    const QString exe = environment.root() + QStringLiteral("/app/rclone_x86_64");
    const QString link = folder + QStringLiteral("/rclone");

    // Made with its missing folders.
    EXPECT_EQ(ensureRcloneAlias(exe, folder), folder);
    EXPECT_EQ(terminalTestTarget(link), exe);

    // One pointing at the same executable is left untouched.
    const ino_t before = terminalTestInode(link);
    EXPECT_EQ(ensureRcloneAlias(exe, folder), folder);
    // The target alone would look the same after the link was deleted and made again, so the inode
    // is compared as well.
    EXPECT_EQ(terminalTestInode(link), before);

    // One pointing elsewhere is replaced.
    const QString other = environment.root() + QStringLiteral("/other/rclone_arm64");
    EXPECT_EQ(ensureRcloneAlias(other, folder), folder);
    EXPECT_EQ(terminalTestTarget(link), other);

    // A plain file in the way: no alias folder.
    const QString blocked = environment.makeDir(QStringLiteral("blocked"));
    QFile plain(blocked + QStringLiteral("/rclone"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The failure is told by the missing value, and the file that was in the way has to be still
    // there afterwards.
    EXPECT_EQ(ensureRcloneAlias(exe, blocked), std::nullopt);
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/rclone")).isFile());
}

class TerminalConfigLookupTest : public ApiFakeServerTest { };

// The order is the daemon's answer, the saved location, the new style path and the legacy path. A
// choice whose file is missing is passed over, except that the new style path is the answer when
// nothing exists.
TEST_F(TerminalConfigLookupTest, TakesTheFirstExistingChoiceInOrder)
{
    const QString home = environment.makeDir(QStringLiteral("home"));
    const QString fromDaemon = environment.root() + QStringLiteral("/daemon.conf");
    const QString saved = environment.root() + QStringLiteral("/saved.conf");
    const QString newStyle = home + QStringLiteral("/.config/rclone/rclone.conf");
    const QString legacy = home + QStringLiteral("/.rclone.conf");
    struct Case {
        const char* name;
        QString daemonAnswer;
        QStringList existing;
        QString expected;
    };
    const QList<Case> cases {
        { "the daemon's answer", fromDaemon, { fromDaemon, saved, newStyle, legacy }, fromDaemon },
        { "the daemon names a missing file: the saved one", fromDaemon, { saved, newStyle }, saved },
        { "new style", QString(), { newStyle, legacy }, newStyle },
        { "legacy", QString(), { legacy }, legacy },
        { "nothing: new style although missing", QString(), {}, newStyle },
    };
    // Set once for all the cases, so in the last three it is the missing file, not a missing
    // preference, that makes the lookup go past the saved location.
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneConfigLocation"), saved));
    for (const Case& c : cases) {
        // Files left from the case before would be found first: without this, the daemon's file of
        // the first case would still exist in the second.
        for (const QString& path : { fromDaemon, saved, newStyle, legacy })
            QFile::remove(path);
        for (const QString& path : c.existing)
            terminalTestWrite(path);
        // A copy of its own, captured by value, so the handler does not depend on the loop
        // variable. In the cases without a daemon answer the server still replies, with an empty
        // "config".
        const QString answer = c.daemonAnswer;
        server.route("POST", QStringLiteral("/config/paths"), [answer](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "config", answer.toStdString() } });
        });
        EXPECT_EQ(awaitTask(detectRcloneConfig(home)), c.expected) << c.name;
    }
}

TEST(TerminalShellEnvironmentTest, PutsTheExecutableAfterTheUsersPathAndDropsTheSecrets)
{
    TempEnvironment environment;
    const QString appFolder = environment.makeDir(QStringLiteral("app"));
    const QString aliasFolder = environment.root() + QStringLiteral("/support/bin");
    // The shipped executable's name depends on the machine: both are there.
    for (const char* name : { "/rclone_x86_64", "/rclone_arm64" }) {
        QFile file(appFolder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // A file made by QFile has no execute permission, so it is added by hand.
        QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Both folders have to be set before detectRcloneBinaryPath runs below, since the paths it
    // returns are expected to lie in them.
    EmbeddedRcloneManager::applicationFolder = [appFolder] { return appFolder; };
    TerminalShellSetup::aliasFolder = [aliasFolder] { return aliasFolder; };

    // Put into this process's own environment first, otherwise their absence from the shell's
    // environment would prove nothing.
    const QStringList secrets { "CIRRODESK_IPC_KEY", "RCLONE_RC_USER", "RCLONE_RC_PASS", "RCLONE_CONFIG_PASS" };
    for (const QString& name : secrets)
        qputenv(name.toLatin1().constData(), "secret-value");
    const QString ownPath = qEnvironmentVariable("PATH");

    const TerminalRcloneBinary binary = awaitTask(detectRcloneBinaryPath());
    const QString shipped = binary.path;
    EXPECT_TRUE(shipped == appFolder + QStringLiteral("/rclone_x86_64")
                || shipped == appFolder + QStringLiteral("/rclone_arm64"))
        << shipped.toStdString();
    ASSERT_EQ(binary.aliasFolder, aliasFolder);
    EXPECT_EQ(terminalTestTarget(aliasFolder + QStringLiteral("/rclone")), shipped);

    const QProcessEnvironment env = terminalShellEnvironment(QStringLiteral("/home/u"), QStringLiteral("/c.conf"), binary);
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/home/u"));
    EXPECT_EQ(env.value(QStringLiteral("RCLONE_CONFIG")), QStringLiteral("/c.conf"));
    // The user's own folders come first, so an rclone installed there wins over the shipped one.
    // With a PATH of "/usr/bin" the result is "/usr/bin", then the application's folder, then the
    // alias folder, where the shipped executable goes by the name "rclone".
    EXPECT_EQ(env.value(QStringLiteral("PATH")), ownPath + QStringLiteral(":") + appFolder + QStringLiteral(":") + aliasFolder);
    EXPECT_EQ(env.value(QStringLiteral("RCLONE_PATH")), shipped);
    for (const QString& name : secrets)
        EXPECT_FALSE(env.contains(name)) << name.toStdString();

    // A bare name leaves the search path as it is and sets no RCLONE_PATH.
    const QProcessEnvironment bare
        = terminalShellEnvironment(QStringLiteral("/home/u"), QStringLiteral("/c.conf"), { QStringLiteral("rclone"), {} });
    // Compared with the PATH read at the start, so neither the application's folder nor the alias
    // folder may have been added.
    EXPECT_EQ(bare.value(QStringLiteral("PATH")), ownPath);
    EXPECT_FALSE(bare.contains(QStringLiteral("RCLONE_PATH")));
    EXPECT_EQ(bare.value(QStringLiteral("RCLONE_CONFIG")), QStringLiteral("/c.conf"));
    // The variables belong to the whole process, and later tests in it would otherwise see them.
    for (const QString& name : secrets)
        qunsetenv(name.toLatin1().constData());
}
