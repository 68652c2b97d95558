/*
 * Checks how rclone configuration text becomes what is sent to a phone: parsing INI text to
 * sections, writing sections back, and building sections from a daemon's JSON dump. These
 * conversions are first tested as plain functions, then together through readRcloneConfForMobile
 * against a running daemon. There the selected connection decides the source: the embedded daemon
 * yields its file's own text, another connection yields text rebuilt from its dump. Failures
 * arrive as MobileConfigError, rethrown out of awaitTask, so those tests catch it and compare the
 * message.
 */
#include "mobile/mobile_config_text.h"

#include "rc/rc_client_context.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Flattens sections to "name/type:key=value,..." joined by "|", so one string comparison covers
// order, names and values. Separators inside values are not escaped, so test data must avoid
// ambiguous ones.
QString mobileIniSummary(const QList<IniSection>& sections)
{
    QStringList parts;
    for (const IniSection& s : sections) {
        QStringList options;
        for (const auto& [k, v] : s.options)
            options.append(k + u'=' + v);
        parts.append(s.name + u'/' + s.type + u':' + options.join(u','));
    }
    return parts.join(u'|');
}

TEST(MobileConfigTextTest, ParsesWhatRcloneWritesAndDropsTheRest)
{
    struct Case {
        const char* text;
        const char* sections;
    };
    // Only the first "=" splits a line, so "key = x = y" gives the value "x = y". A repeated key
    // keeps its first place but takes the last value: k=1, k=2, j=3 ends as "k=2,j=3". A section
    // with a missing or empty type is dropped, while an empty name with a type stays. The last
    // case uses a bare carriage return as a line end.
    const Case cases[] = {
        { "[a]\ntype = s3\nkey = v a l\n", "a/s3:key=v a l" },
        { "  [a]  \r\n  type=s3\r\n  key   =  x = y  \r\n", "a/s3:key=x = y" },
        { "orphan = 1\n[a]\nno equals here\ntype = s3\n; c\n# c\nk = 1\nk = 2\nj = 3\n", "a/s3:k=2,j=3" },
        { "[untyped]\nk = v\n[]\ntype = memory\n", "/memory:" },
        { "[a]\ntype =\n[b]\rtype = local\r", "b/local:" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mobileIniSummary(parseIniSections(QString::fromUtf8(c.text))), QString::fromUtf8(c.sections)) << c.text;
}

TEST(MobileConfigTextTest, WritesSectionsAndRefusesALineBreakNamingTheRemote)
{
    QList<IniSection> sections { { QStringLiteral("a"), QStringLiteral("s3"), { { QStringLiteral("k"), QStringLiteral("v") } } },
                                 { QStringLiteral("b"), QStringLiteral("memory"), {} } };
    // The type line comes before the options, a blank line stands between sections, and none
    // follows the last one.
    EXPECT_EQ(serializeIniSections(sections), QStringLiteral("[a]\ntype = s3\nk = v\n\n[b]\ntype = memory\n"));

    // A value that would otherwise inject "[evil]" as a remote of its own.
    sections[1].options.append({ QStringLiteral("description"), QStringLiteral("x\n[evil]\ntype = local") });
    try {
        serializeIniSections(sections);
        FAIL() << "a value with a line break was written";
    } catch (const MobileConfigError& e) {
        // The bad value sits in the second section, so finding "b" shows that the message names
        // the section at fault and not merely the first.
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"b\""))) << e.message().toStdString();
    }
}

TEST(MobileConfigTextTest, EncryptedFilesAndDumpEntries)
{
    // Blank and whitespace-only lines may come before the marker; in the next check a section
    // header comes first, so the same words are an ordinary comment.
    EXPECT_TRUE(isEncryptedConf(QStringLiteral("\n \n# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nabc")));
    EXPECT_FALSE(isEncryptedConf(QStringLiteral("[a]\n# Encrypted rclone configuration File\n")));

    // ordered_json keeps the keys as written, which is why z is expected before a. The entries x
    // (not an object), y (no type) and e (empty type) are dropped; null turns into an empty value
    // and true into the text "true".
    const auto dump = nlohmann::ordered_json::parse(
        R"({"z":{"type":"s3","n":null,"b":true},"x":"text","y":{"k":"v"},"e":{"type":""},"a":{"type":"memory"}})");
    EXPECT_EQ(mobileIniSummary(sectionsFromDump(dump)), QStringLiteral("z/s3:n=,b=true|a/memory:"));
}

class MobileConfigDaemonTest : public ApiDaemonTest {
};

TEST_F(MobileConfigDaemonTest, OnlyTheEmbeddedDaemonsFileIsReadOtherConnectionsGiveTheirDump)
{
    // Only the memory remote, which needs no added option, so the file is
    // sent as read; a comment survives only when the file itself is read.
    for (const char* name : { "local", "secret" })
        daemon.call(QStringLiteral("config/delete"), { { "name", name } });
    QFile conf(daemon.configPath());
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("; kept only in the file\n");
    // Closing flushes the appended comment, so the read on the next line includes it.
    conf.close();
    const QString fileText = QString::fromUtf8(readFile(daemon.configPath()));
    // This rclone has no config/paths: the embedded daemon's file is the one
    // its settings name.
    const QString configPath = daemon.configPath();
    // The path is captured by value, so the callback does not depend on this test's local
    // variable.
    RcClientContext::savedConfigLocation = [configPath] { return configPath; };

    // Another connection (this daemon not known as the embedded one): its dump.
    const MobileConfigText other = awaitTask(readRcloneConfForMobile());
    EXPECT_FALSE(other.ini.contains(QStringLiteral("kept only in the file")));
    // With the other two remotes deleted, the dump holds mem alone, so the whole text can be
    // compared.
    EXPECT_EQ(other.ini, QStringLiteral("[mem]\ntype = memory\n"));
    EXPECT_FALSE(other.configWasEncrypted);

    // The embedded daemon: its own file, as read.
    selectedIsEmbedded();
    const MobileConfigText embedded = awaitTask(readRcloneConfForMobile());
    EXPECT_EQ(embedded.ini.toStdString(), fileText.toStdString());
    EXPECT_TRUE(embedded.ini.contains(QStringLiteral("kept only in the file")));
    EXPECT_FALSE(embedded.configWasEncrypted);
}

TEST_F(MobileConfigDaemonTest, AnotherDaemonNamingAFileOfThisMachineGetsOnlyItsDump)
{
    // A file of this machine that no other daemon may make us send.
    const QString mine = environment.root() + QStringLiteral("/mine/rclone.conf");
    writeFile(mine, "[only_on_this_machine]\ntype = memory\n");
    ForwardingRcProxy proxy(daemon);
    ASSERT_TRUE(proxy.listen());
    // Only /config/paths is answered here. Returning nullopt leaves other requests, such as
    // /config/dump, to the real daemon, which is where the mem section below comes from.
    proxy.setRule([mine](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path != QStringLiteral("/config/paths"))
            return std::nullopt;
        return ForwardingRcProxy::Decision { FakeHttpServer::Response::json(
            { { "config", mine.toStdString() }, { "cache", "/tmp" }, { "temp", "/tmp" } }) };
    });
    select(proxy.url(), daemon.user(), daemon.password());

    const MobileConfigText sent = awaitTask(readRcloneConfForMobile());
    EXPECT_FALSE(sent.ini.contains(QStringLiteral("only_on_this_machine")));
    EXPECT_TRUE(sent.ini.contains(QStringLiteral("[mem]\ntype = memory\n"))) << sent.ini.toStdString();
    EXPECT_FALSE(proxy.requestsTo(QStringLiteral("/config/dump")).isEmpty());

    // The same answer from the embedded daemon is its own file.
    selectedIsEmbedded();
    // The connection still goes through the proxy, so the path it names is now followed.
    EXPECT_EQ(awaitTask(readRcloneConfForMobile()).ini, QStringLiteral("[only_on_this_machine]\ntype = memory\n"));
}

TEST_F(MobileConfigDaemonTest, AnEmptyDaemonOrAnUnreachableOneFailsWithItsText)
{
    // Every remote gone: the no-remotes text.
    for (const char* name : { "local", "mem", "secret" })
        daemon.call(QStringLiteral("config/delete"), { { "name", name } });
    // EXPECT_THROW would not expose the message, so the exception is caught by hand and FAIL
    // covers the case where nothing is thrown.
    try {
        awaitTask(readRcloneConfForMobile());
        FAIL() << "no remotes gave a text";
    } catch (const MobileConfigError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No remotes were found in the rclone config."));
    }
    // Stopped only now, because the deletions above need a daemon that answers.
    daemon.stop();
    try {
        awaitTask(readRcloneConfForMobile());
        FAIL() << "an unreachable daemon gave a text";
    } catch (const MobileConfigError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not read the rclone config")));
    }
}

} // namespace
} // namespace cirrodesk::test
