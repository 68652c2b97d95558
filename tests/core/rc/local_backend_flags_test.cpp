#include "rc/local_backend_flags.h"
#include "rc/rclone_config_values.h"

#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

CustomFlagMap flagsOf(const char* text)
{
    return flagTokensToConfigMap(splitCustomFlagsString(QString::fromUtf8(text)));
}

TEST(LocalBackendFlags, RecognisesLocalFsStrings)
{
    const struct {
        const char* fs;
        bool onPosixHost;
        bool onWindowsHost;
    } cases[] = {
        { "/Users/me", true, true },
        { ":local:/x", true, true },
        { ":local,nounc=true:C:\\x", true, true },
        { "C:/data", false, true },
        { "c:\\data", false, true },
        { "C:", false, false },
        { "C:x", false, false },
        { "\\\\server\\share", false, true },
        { "gdrive:Photos", false, false },
        { "local:", false, false },
        { "", false, false },
        { ":s3:bucket", false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLocalBackendFs(QString::fromUtf8(c.fs), false), c.onPosixHost) << c.fs;
        EXPECT_EQ(isLocalBackendFs(QString::fromUtf8(c.fs), true), c.onWindowsHost) << c.fs;
    }
}

TEST(LocalBackendFlags, WritesOptionsIntoTheFsString)
{
    const LocalBackendOptions copyLinks { { "copy_links", "true" } };
    const struct {
        const char* fs;
        LocalBackendOptions options;
        const char* expected;
    } cases[] = {
        { "/Users/me/docs", copyLinks, ":local,copy_links=true:/Users/me/docs" },
        { "/Users/me/docs", {}, "/Users/me/docs" },
        { ":local:/a:b", copyLinks, ":local,copy_links=true:/a:b" },
        { ":local,nounc=true:C:\\data", { { "skip_links", "true" } }, ":local,nounc=true,skip_links=true:C:\\data" },
        { ":local,copy_links=false,nounc,,:/p", copyLinks, ":local,copy_links=true,nounc=true:/p" },
        { ":local,nounc=true", copyLinks, ":local,nounc=true,copy_links=true:" },
        { "C:\\data", { { "one_file_system", "true" }, { "skip_specials", "false" } },
          ":local,one_file_system=true,skip_specials=false:C:\\data" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(withLocalOptions(QString::fromUtf8(c.fs), c.options), QString::fromUtf8(c.expected)) << c.fs;
}

TEST(LocalBackendFlags, MovesLocalOnlyFlagsToTheLocalSides)
{
    const struct {
        const char* src;
        const char* dst;
        const char* flags;
        bool isWindows;
        bool applied;
        const char* srcOut;
        const char* dstOut;
        QStringList remaining;
        QStringList words;
    } cases[] = {
        { "/Users/me/docs", "gdrive:backup", "--copy-links --transfers 8", false, true,
          ":local,copy_links=true:/Users/me/docs", "gdrive:backup", { "transfers" }, { "copy_links=true" } },
        { ":local,nounc=true:C:\\data", "/dst", "--skip-links", false, true,
          ":local,nounc=true,skip_links=true:C:\\data", ":local,skip_links=true:/dst", {}, { "skip_links=true" } },
        { "a:", "b:", "--one-file-system --fast-list", false, false, "a:", "b:", { "fast-list" },
          { "one_file_system=true" } },
        { "/a", "b:", "--skip-specials false --skip-specials=''", false, true, ":local,skip_specials=true:/a", "b:", {},
          { "skip_specials=true" } },
        { "/a", "b:", "--skip-specials=false", false, true, ":local,skip_specials=false:/a", "b:", {},
          { "skip_specials=false" } },
        { "/a", "b:", "--copy-links=' 1.10 '", false, true, ":local,copy_links=1.10:/a", "b:", {}, { "copy_links=1.10" } },
        { "C:/data", "b:", "-L -x", false, false, "C:/data", "b:", {}, { "copy_links=true", "one_file_system=true" } },
        { "C:/data", "b:", "-L -x", true, true, ":local,copy_links=true,one_file_system=true:C:/data", "b:", {},
          { "copy_links=true", "one_file_system=true" } },
        { "/a", "/b", "--transfers 2", false, false, "/a", "/b", { "transfers" }, {} },
    };
    for (const auto& c : cases) {
        const auto result = applyLocalBackendFlags(QString::fromUtf8(c.src), QString::fromUtf8(c.dst),
                                                   flagsOf(c.flags), c.isWindows);
        EXPECT_EQ(result.applied, c.applied) << c.flags;
        EXPECT_EQ(result.srcFs, QString::fromUtf8(c.srcOut)) << c.flags;
        EXPECT_EQ(result.dstFs, QString::fromUtf8(c.dstOut)) << c.flags;
        EXPECT_EQ(result.flags.names(), c.remaining) << c.flags;
        EXPECT_EQ(result.optionWords, c.words) << c.flags;
    }

    const auto none = applyLocalBackendFlags(QStringLiteral("/a"), QStringLiteral("/b"), std::nullopt, false);
    EXPECT_FALSE(none.applied);
    EXPECT_TRUE(none.flags.isEmpty());
    EXPECT_EQ(none.srcFs, QStringLiteral("/a"));

    // A flag given as an empty list counts as switched on.
    CustomFlagMap emptyList;
    emptyList.set({ QStringLiteral("copy-links"), {}, true });
    EXPECT_EQ(applyLocalBackendFlags(QStringLiteral("/a"), QStringLiteral("b:"), emptyList, false).srcFs,
              QStringLiteral(":local,copy_links=true:/a"));
}

TEST(LocalBackendFlags, RequestKeepsOnlyTheSidesItRewrote)
{
    // Source local, destination remote: only the source is sent in place.
    auto result = localBackendFlagsForRequest(QStringLiteral("copyJob"), QStringLiteral("/Users/me/docs"),
                                              QStringLiteral("gdrive:backup"), std::nullopt,
                                              flagsOf("--copy-links --transfers 8"), false);
    ASSERT_TRUE(result.flags);
    EXPECT_EQ(result.flags->names(), QStringList { QStringLiteral("transfers") });
    ASSERT_TRUE(result.requestFs);
    EXPECT_EQ(*result.requestFs, (RequestFs { QStringLiteral(":local,copy_links=true:/Users/me/docs"), std::nullopt }));

    // Sides given by the request stand for the caller's own, and stay when not rewritten.
    const RequestFs given { QStringLiteral("remote:moved"), QStringLiteral("/tmp/x") };
    result = localBackendFlagsForRequest(QStringLiteral("syncSync"), QStringLiteral("remote:orig"),
                                         QStringLiteral("other:"), given, flagsOf("--skip-links"), false);
    ASSERT_TRUE(result.requestFs);
    EXPECT_EQ(*result.requestFs, (RequestFs { QStringLiteral("remote:moved"), QStringLiteral(":local,skip_links=true:/tmp/x") }));
    EXPECT_TRUE(result.flags->isEmpty());

    // Without local-only flags nothing changes.
    result = localBackendFlagsForRequest(QStringLiteral("syncMove"), QStringLiteral("/a"), QStringLiteral("b:"), given,
                                         flagsOf("--fast-list"), false);
    EXPECT_EQ(result.requestFs, given);
    EXPECT_EQ(result.flags, flagsOf("--fast-list"));

    // Both sides remote: the flag is dropped, nothing is rewritten.
    result = localBackendFlagsForRequest(QStringLiteral("core/command"), QStringLiteral("a:"), QStringLiteral("b:"),
                                         std::nullopt, flagsOf("--one-file-system"), false);
    EXPECT_TRUE(result.flags->isEmpty());
    EXPECT_EQ(result.requestFs, RequestFs {});
}

TEST(LocalBackendFlags, DaemonListsThroughTheRewrittenFsString)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();

    // A folder with a file and a symbolic link to a file outside it.
    const QString folder = daemon.root() + QStringLiteral("/listed");
    const QString outside = daemon.root() + QStringLiteral("/outside.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : { folder + QStringLiteral("/plain.txt"), outside }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.txt")));

    const auto list = [&](const QString& fs) {
        const auto answer = daemon.call(QStringLiteral("operations/list"), { { "fs", fs.toStdString() }, { "remote", "" } });
        EXPECT_TRUE(answer.ok()) << answer.body.dump();
        QStringList names;
        for (const auto& entry : answer.body["list"])
            names.append(QString::fromStdString(entry["Name"].get<std::string>()));
        names.sort();
        return names;
    };

    // Plain path: rclone leaves the link out (it only warns about it).
    EXPECT_EQ(list(folder), QStringList { QStringLiteral("plain.txt") });

    const auto applied = applyLocalBackendFlags(folder, QStringLiteral("mem:dst"), flagsOf("-L --transfers 2"), false);
    ASSERT_TRUE(applied.applied);
    EXPECT_EQ(applied.srcFs, QStringLiteral(":local,copy_links=true:") + folder);
    EXPECT_EQ(list(applied.srcFs), (QStringList { QStringLiteral("link.txt"), QStringLiteral("plain.txt") }));
}

} // namespace

namespace {

// The whole road of a job's flag text: words, map, local sides, _config; then
// a real copy with what came out.
TEST(LocalBackendFlags, FlagTextBecomesTheRequestOfARealCopy)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    const QString folder = daemon.root() + QStringLiteral("/source");
    const QString outside = daemon.root() + QStringLiteral("/outside.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : { folder + QStringLiteral("/plain.txt"), outside }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.txt")));

    const QString text = QStringLiteral("-L --transfers 2 -c --password-command 'touch x' --user-agent 1.10");
    const auto local = localBackendFlagsForRequest(QStringLiteral("copyJob"), folder, QStringLiteral("mem:dst"),
                                                   std::nullopt, flagTokensToConfigMap(splitCustomFlagsString(text)),
                                                   false);
    ASSERT_TRUE(local.requestFs && local.requestFs->srcFs);
    EXPECT_FALSE(local.requestFs->dstFs);
    json config = { { "Transfers", 4 } };
    ASSERT_TRUE(local.flags);
    addCustomFlagsToConfigLogged(config, *local.flags, nullptr);
    EXPECT_EQ(config.dump(), json({ { "Transfers", 2 }, { "CheckSum", true }, { "UserAgent", "1.10" } }).dump());

    const auto copied = daemon.call(QStringLiteral("sync/copy"), { { "srcFs", local.requestFs->srcFs->toStdString() },
                                                                   { "dstFs", "mem:dst" },
                                                                   { "_config", config } });
    ASSERT_TRUE(copied.ok()) << copied.body.dump();
    const auto listed = daemon.call(QStringLiteral("operations/list"), { { "fs", "mem:dst" }, { "remote", "" } });
    ASSERT_TRUE(listed.ok());
    QStringList names;
    for (const auto& entry : listed.body["list"])
        names.append(QString::fromStdString(entry["Name"].get<std::string>()));
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("link.txt"), QStringLiteral("plain.txt") }));
}

} // namespace
