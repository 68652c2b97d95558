/*
 * These tests pin down how the daemon's rclone executable is found, how its credential survives a
 * store that refuses writes, and how a notice about dropped global flags is built and consumed.
 * Much of what they touch is process-wide: the platform instance, the preference singletons,
 * static members of the manager and the PATH variable. Each test replaces what it needs, and a
 * scope object, the fixture's teardown or closing resets put it back, so that nothing leaks into
 * the next test. Real files in a temporary folder stand for the candidates, and coroutines are run
 * to completion with awaitTask.
 */
#include "daemon/embedded_rclone_manager.h"

#include "l10n/app_localizations.h"
#include "platform/linux_platform.h"
#include "base/alert_provider.h"
#include "platform/macos_arch.h"
#include "daemon/rclone_executable.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Answers `uname -m` from a script; every other tool runs for real.
// The machine name as uname would give it: its output, or nothing when it
// exits with another code than 0 (the base platform's reading of the tool).
class ScriptedUname : public LinuxPlatform {
public:
    QString output;
    int exitCode = 0;
    // The fields are read at the time of the call, so a test can change the script between calls
    // on one object. A non-zero exit discards the output even if it holds a valid name; otherwise
    // trimming turns "arm64\n" into "arm64". The timeout is ignored.
    QCoro::Task<std::optional<QString>> machineHardwareName(std::chrono::milliseconds) override
    {
        if (exitCode != 0)
            co_return std::nullopt;
        co_return output.trimmed();
    }
};

// Installs a platform for one scope without owning it. Declare it after the platform object, so
// that it is destroyed first and the global pointer never dangles. It resets to null, not to the
// previous instance, so nested scopes would not restore the outer one.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform* platform) { Platform::setInstance(platform); }
    ~ScopedPlatform() { Platform::setInstance(nullptr); }
};

// Creates an empty file, or empties an existing one. A failed assertion here leaves only this
// helper, so the calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A store that cannot keep the daemon's password must not make the start use
// one password and the calls another: the process keeps the first it made.
TEST(DaemonCredentialTest, APasswordTheStoreCannotKeepStaysTheSameForTheProcess)
{
    test::TempEnvironment environment;
    Preferences::resetInstance();
    SecureSharedPreferences::resetInstance();
    SecureSharedPreferences::instance(); // made while the file can still be written
    // The preferences file is now a folder: nothing more can be written.
    const QString file = Preferences::defaultFilePath();
    // Removal must succeed, which also proves that the file existed at this path before a folder
    // takes its place.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    // The probe confirms that the store really refuses writes; without it the test could pass with
    // a password that was simply saved and read back.
    ASSERT_FALSE(SecureSharedPreferences::instance().setString(QStringLiteral("probe"), QStringLiteral("x")));
    const DaemonCredential first = EmbeddedRcloneManager::currentCredential();
    const DaemonCredential second = EmbeddedRcloneManager::currentCredential();
    // The length check rules out two empty passwords comparing equal below.
    EXPECT_EQ(first.password.size(), 32);
    EXPECT_EQ(second.password, first.password);
    EXPECT_EQ(second.user, first.user);
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();
}

TEST(MacOsArchTest, MachineNamesMapToTheBundledExecutable)
{
    struct Case {
        QString output;
        int exitCode;
        MacOsArch arch;
        QString name;
    };
    // An unknown machine still gets an executable name, the x86_64 one. The second "arm64" row
    // exits with 1 and so counts as unknown, showing that the exit code outweighs the output.
    const QList<Case> cases {
        { QStringLiteral("x86_64\n"), 0, MacOsArch::x86_64, QStringLiteral("rclone_x86_64") },
        { QStringLiteral("arm64\n"), 0, MacOsArch::arm64, QStringLiteral("rclone_arm64") },
        { QStringLiteral("aarch64\n"), 0, MacOsArch::arm64, QStringLiteral("rclone_arm64") },
        { QStringLiteral("riscv64\n"), 0, MacOsArch::unknown, QStringLiteral("rclone_x86_64") },
        { QStringLiteral("arm64\n"), 1, MacOsArch::unknown, QStringLiteral("rclone_x86_64") },
        { QString(), 0, MacOsArch::unknown, QStringLiteral("rclone_x86_64") },
    };
    ScriptedUname platform;
    ScopedPlatform scope(&platform);
    // One platform object serves all rows, so the lookups pass only if they ask again each time
    // instead of keeping the first row's answer.
    for (const Case& c : cases) {
        platform.output = c.output;
        platform.exitCode = c.exitCode;
        EXPECT_EQ(test::awaitTask(getMacOsArch()), c.arch) << c.output.toStdString();
        EXPECT_EQ(test::awaitTask(rcloneExecutableName()), c.name) << c.output.toStdString();
    }
}

class ExecutableSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLocations = EmbeddedRcloneManager::systemRcloneLocations;
        savedPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        EmbeddedRcloneManager::systemRcloneLocations = savedLocations;
        // A test may have stored a lambda that captures the fixture; clearing it keeps it from
        // being called after the fixture is gone.
        EmbeddedRcloneManager::applicationFolder = nullptr;
        qputenv("PATH", savedPath);
    }

    QString resolve(const QString& name, const QString& saved)
    {
        return test::awaitTask(EmbeddedRcloneManager::resolveRclonePath(appFolder, name, &EmbeddedRcloneManager::fileExists, saved));
    }

    // Must stay ahead of the two folders, whose initialisers call it: members are initialised in
    // order of declaration.
    test::TempEnvironment environment;
    QString appFolder = environment.makeDir(QStringLiteral("app"));
    QString binFolder = environment.makeDir(QStringLiteral("bin"));
    QStringList savedLocations;
    QByteArray savedPath;
};

TEST_F(ExecutableSearchTest, SavedPathThenBundledThenSystem)
{
    const QString saved = environment.root() + QStringLiteral("/chosen-rclone");
    const QString bundled = appFolder + QStringLiteral("/rclone_x86_64");
    const QString system = binFolder + QStringLiteral("/rclone");
    // The first location does not exist, so finding the second shows that the search moves past a
    // missing entry.
    EmbeddedRcloneManager::systemRcloneLocations = { environment.root() + QStringLiteral("/none"), system };
    // An empty folder as PATH keeps an rclone installed on the test machine out of the result.
    qputenv("PATH", environment.makeDir(QStringLiteral("empty")).toLocal8Bit());

    // Nothing anywhere.
    EXPECT_EQ(resolve(QStringLiteral("rclone_x86_64"), saved), QString());
    // Files are added from lowest to highest priority and none is removed, so each new result
    // shows the newcomer winning over those already present.
    touch(system);
    EXPECT_EQ(resolve(QStringLiteral("rclone_x86_64"), saved), system);
    touch(bundled);
    // A saved path that does not exist is passed over silently.
    EXPECT_EQ(resolve(QStringLiteral("rclone_x86_64"), saved), bundled);
    touch(saved);
    EXPECT_EQ(resolve(QStringLiteral("rclone_x86_64"), saved), saved);
    // Without an executable name only the saved path counts.
    EXPECT_EQ(resolve(QString(), saved), saved);
    // The bundled and system files both exist by now, yet the empty name yields an empty path.
    EXPECT_EQ(resolve(QString(), QString()), QString());
    // A folder is no executable.
    QDir().mkpath(environment.root() + QStringLiteral("/folder"));
    EXPECT_EQ(resolve(QStringLiteral("nothing"), environment.root() + QStringLiteral("/folder")), system);
}

TEST_F(ExecutableSearchTest, SearchPathIsUsedWithoutAShell)
{
    EmbeddedRcloneManager::systemRcloneLocations = { environment.root() + QStringLiteral("/none") };
    const QString onPath = binFolder + QStringLiteral("/rclone");
    qputenv("PATH", binFolder.toLocal8Bit());
    EXPECT_EQ(test::awaitTask(EmbeddedRcloneManager::_searchSystemRclone()), std::nullopt);
    touch(onPath);
    // A newly created file normally lacks the execute bit that a PATH lookup asks for; the other
    // permissions are kept.
    QFile::setPermissions(onPath, QFile::permissions(onPath) | QFile::ExeOwner);
    EXPECT_EQ(test::awaitTask(EmbeddedRcloneManager::_searchSystemRclone()), onPath);
}

TEST_F(ExecutableSearchTest, ArchitectureNamedExecutableBesideTheApplication)
{
    ScriptedUname platform;
    platform.output = QStringLiteral("aarch64\n");
    ScopedPlatform scope(&platform);
    // With no fixed locations and no rclone in the PATH folder, only the application folder can
    // supply a result.
    EmbeddedRcloneManager::systemRcloneLocations = {};
    qputenv("PATH", binFolder.toLocal8Bit());
    EmbeddedRcloneManager::applicationFolder = [this] { return appFolder; };
    touch(appFolder + QStringLiteral("/rclone_x86_64"));
    // "aarch64" maps to rclone_arm64, so the x86_64 file beside it is not taken as a substitute.
    EXPECT_EQ(test::awaitTask(EmbeddedRcloneManager::getRcloneExecutablePath(QString())), QString());
    touch(appFolder + QStringLiteral("/rclone_arm64"));
    EXPECT_EQ(test::awaitTask(EmbeddedRcloneManager::getRcloneExecutablePath(QStringLiteral("/missing/rclone"))),
              appFolder + QStringLiteral("/rclone_arm64"));
}

TEST(DroppedGlobalFlagsNoticeTest, NamesTheSuspectWordsAndIsShownOnce)
{
    EmbeddedRcloneManager manager;
    // A typographic dash (copied from a web page) and a word rclone rejected.
    const QString flags = QStringLiteral("\u2014checksum;--foo");
    // The suspect word is listed with its reason, while the rejected "--foo" closes the message
    // after a blank line.
    const QString message = manager.recordDroppedGlobalFlags(flags, { QStringLiteral("--foo") }, true);
    EXPECT_TRUE(message.contains(QStringLiteral("Check these first:"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\u2014checksum (typographicDash)"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n\n--foo"))) << message.toStdString();

    // Shown once, in the catalogue's language, as the global alert.
    const std::unique_ptr<AppLocalizations> german = lookupAppLocalizations(AppLocale(QStringLiteral("de")));
    AlertNotifier alert;
    ASSERT_TRUE(manager.showDroppedGlobalFlagsNotice(alert, german.get()));
    EXPECT_TRUE(alert.value().visible);
    EXPECT_TRUE(alert.value().text.startsWith(german->rcloneStartedWithoutSomeGlobalFlags()));
    EXPECT_TRUE(alert.value().text.contains(german->globalFlagTypographicDash(QStringLiteral("\u2014checksum"))))
        << alert.value().text.toStdString();
    // Showing the notice consumes it: a second attempt reports false, and there is nothing left to
    // take either.
    EXPECT_FALSE(manager.showDroppedGlobalFlagsNotice(alert, german.get()));
    EXPECT_FALSE(manager.takeDroppedGlobalFlagsNotice());
}

} // namespace
