/*
 * Checks how rclone.conf text becomes JSON and goes back to text, which option names count as
 * secret, and how an encrypted config is told from a plain one. Many tests feed fixed input to the
 * functions and compare the result. Where rclone's own reading is the measure, the text goes into
 * a file in a temporary folder, the rclone executable reads it, and the two answers are compared.
 * The lookup of secret keys also runs against a real daemon, first over a working connection and
 * then over two broken ones.
 */
#include "rclone_config/rclone_conf_transfer.h"
#include "rclone_config/remote_config_import.h"
#include "support/encrypted_rclone_conf.h"
#include "support/api_test_fixture.h"
#include "rclone_config/rclone_config_encryption.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

// Section b stands before a, so a parser that sorted the sections would fail the "plain" row.
QString plainConf()
{
    return QStringLiteral("[b]\ntype = memory\n\n[a]\ntype = alias\nremote = /x\n");
}

// What rclone itself reads from text written to path (rclone config dump);
// null when rclone gave no JSON.
json rcloneConfigDump(const QString& text, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return json();
    file.write(text.toUtf8());
    // Closing writes out the buffered text. rclone is a separate process and could otherwise find
    // the file empty.
    file.close();
    QProcess rclone;
    rclone.start(test::RcloneDaemonFixture::rcloneExecutable(),
                 { QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"), path });
    // False after 30 seconds without an exit, and also when rclone could not be started.
    if (!rclone.waitForFinished(30000))
        return json();
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw. contains() is false on it, so a caller can test for a section before reading it.
    return json::parse(rclone.readAllStandardOutput().toStdString(), nullptr, false);
}

// One row of the table below. The name becomes part of the gtest name, so it must be unique and
// hold just letters, digits or underscores.
struct ParseCase {
    const char* name;
    QString text;
    json expected;
};

class RcloneConfParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RcloneConfParseTest, Parses)
{
    // Comparing dumped text makes the order of sections and options count, and a failure prints
    // both sides as readable JSON.
    EXPECT_EQ(parseRcloneConf(GetParam().text).dump(), GetParam().expected.dump());
}

// An option line is split at its first equals sign: "key   =   v = w" gives key with the value "v
// = w". Lines with no key or no equals sign are skipped. A pair of backquotes or of triple double
// quotes is stripped, while single and plain double quotes stay part of the value. When [r] comes
// twice the later value wins at the old place: k = 1, j = 2, then k = 3 gives k = 3 ahead of j =
// 2. An empty type counts as no type, so section e is dropped like n.
INSTANTIATE_TEST_SUITE_P(
    Table, RcloneConfParseTest,
    ::testing::Values(
        ParseCase { "plain", plainConf(), json { { "b", { { "type", "memory" } } }, { "a", { { "type", "alias" }, { "remote", "/x" } } } } },
        ParseCase { "crlfBomAndIndent",
                    QStringLiteral("\uFEFF[b]\r\n  type = memory\r\n\r\n\t[a]\r\ntype = alias\r\n   remote = /x\r\n"),
                    json { { "b", { { "type", "memory" } } }, { "a", { { "type", "alias" }, { "remote", "/x" } } } } },
        ParseCase { "headerAndEqualsSpacing",
                    QStringLiteral("[ my remote ]\ntype=local\nkey   =   v = w\n=ignored\nnoequals\n"),
                    json { { "my remote", { { "type", "local" }, { "key", "v = w" } } } } },
        ParseCase { "optionBeforeAnySectionIgnored", QStringLiteral("type = x\n[r]\ntype = local\n"),
                    json { { "r", { { "type", "local" } } } } },
        ParseCase { "commentsOnlyAtLineStart", QStringLiteral("# c\n; c\n[r]\ntype = local\nv = a # b\n"),
                    json { { "r", { { "type", "local" }, { "v", "a # b" } } } } },
        ParseCase { "quotes",
                    QStringLiteral("[r]\ntype = local\nd = \"a b\"\nbq = `x`\ns = 'y'\none = \"\nmixed = \"z`\n"
                                   "t = \"\"\"q\"\"\"\n"),
                    json { { "r", { { "type", "local" }, { "d", "\"a b\"" }, { "bq", "x" }, { "s", "'y'" }, { "one", "\"" },
                                    { "mixed", "\"z`" }, { "t", "q" } } } } },
        ParseCase { "sectionsMergeKeysKeepPlace",
                    QStringLiteral("[r]\ntype = local\nk = 1\nj = 2\n[s]\ntype = memory\n[r]\nk = 3\n"),
                    json { { "r", { { "type", "local" }, { "k", "3" }, { "j", "2" } } }, { "s", { { "type", "memory" } } } } },
        ParseCase { "sectionWithoutTypeDropped", QStringLiteral("[n]\nk = v\n[e]\ntype =\n[r]\ntype = local\n"),
                    json { { "r", { { "type", "local" } } } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RcloneConfTest, UnusableAndEncryptedTextsThrow)
{
    // The one section has no type and is dropped, which leaves no remote. That is an error, not an
    // empty result.
    EXPECT_THROW(parseRcloneConf(QStringLiteral("[n]\nk = v\n")), InvalidRcloneConfException);
    EXPECT_THROW(parseRcloneConf(QString()), InvalidRcloneConfException);
    // The first check above already fails if this text does not throw, so the catch has just the
    // wording left to verify.
    try {
        parseRcloneConf(QStringLiteral("[n]\nk = v\n"));
    } catch (const InvalidRcloneConfException& error) {
        EXPECT_EQ(error.toString(), QStringLiteral("InvalidRcloneConfException(no remote with a type)"));
    }
    // The marker is refused even after two usable sections. The parser does not hand back the part
    // it could read.
    EXPECT_THROW(parseRcloneConf(plainConf() + QStringLiteral("RCLONE_ENCRYPT_V0:\nabc\n[c]\ntype = local\n")),
                 EncryptedRcloneConfException);
}

TEST(RcloneConfTest, WritesSortedWithTypeFirstAndRoundTrips)
{
    // The input is out of order on purpose of the check: b comes before a, and b has its type
    // last. Remote c has no options at all.
    const json remotes { { "b", { { "remote", "/x" }, { "type", "alias" } } }, { "a", { { "type", "memory" } } }, { "c", json::object() } };
    const QString text = writeRcloneConf(remotes);
    EXPECT_EQ(text, QStringLiteral("[a]\ntype = memory\n\n[b]\ntype = alias\nremote = /x\n\n[c]\n\n"));
    // Writing no remotes gives empty text without an error, although parsing empty text throws.
    EXPECT_EQ(writeRcloneConf(json::object()), QString());
    // c was written as a bare header. With no type it is dropped on reading, so it is absent from
    // the second text.
    const QString again = writeRcloneConf(parseRcloneConf(text));
    EXPECT_EQ(again, QStringLiteral("[a]\ntype = memory\n\n[b]\ntype = alias\nremote = /x\n\n"));
    // From here on another round changes nothing.
    EXPECT_EQ(writeRcloneConf(parseRcloneConf(again)), again);
}

TEST(RcloneConfTest, ValuesReadBackExactlyHereAndInRclone)
{
    test::TempEnvironment environment;
    // Each of these looks risky but survives: quote characters that rclone keeps, comment signs
    // inside a value, an empty value, non-ASCII letters. In "a\\nb" the file gets a backslash and
    // an n, not a line break.
    const QStringList values { QStringLiteral("'single'"), QStringLiteral("\""), QStringLiteral("a = b # c ; d"),
                               QStringLiteral(""), QStringLiteral("in \"side\" quotes"), QStringLiteral("\"open"),
                               QStringLiteral("ünï©ødé"), QStringLiteral("a\\nb"), QStringLiteral("\"/data/x\"") };
    json options { { "type", "alias" } };
    // Nine values give v0 to v8, so order by name and order of insertion are the same and the dump
    // comparison below does not depend on which one is used.
    for (int i = 0; i < values.size(); ++i)
        options["v" + std::to_string(i)] = values[i].toStdString();
    const QString text = writeRcloneConf(json { { "r", options } });
    const json back = parseRcloneConf(text);
    EXPECT_EQ(back.dump(), json({ { "r", options } }).dump());

    // Reading back with our own parser could hide an error that writer and parser share. rclone's
    // answer rules that out for these values.
    const json dumped = rcloneConfigDump(text, environment.root() + QStringLiteral("/rclone.conf"));
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(QString::fromStdString(dumped["r"]["v" + std::to_string(i)].get<std::string>()), values[i]) << i;
}

// The values of a file as rclone itself reads them (rclone config dump).
TEST(RcloneConfTest, QuotedValuesReadAsRcloneReadsThem)
{
    test::TempEnvironment environment;
    const QString text = QStringLiteral("[r]\ntype = alias\nd = \"/data/x\"\nbq = `x`\nbqInside = `a`b`\n"
                                        "empty = ``\ns = 'y'\nopen = \"q\ntriple = \"\"\"t\"\"\"\nspaced = ` a `\n");
    const json dumped = rcloneConfigDump(text, environment.root() + QStringLiteral("/quoted.conf"));
    const json parsed = parseRcloneConf(text);
    // Stops here if rclone gave no usable answer, because the loop reads dumped["r"] from a const
    // object, where the key has to exist.
    ASSERT_TRUE(dumped.contains("r"));
    // The expected values come from rclone itself. An option our parser lacks reads as "(missing)"
    // and fails the comparison by name instead of throwing.
    for (auto it = dumped["r"].begin(); it != dumped["r"].end(); ++it)
        EXPECT_EQ(parsed["r"].value(it.key(), std::string("(missing)")), it.value().get<std::string>()) << it.key();
    // The loop walks over rclone's options, so one that just our parser found would go unnoticed
    // without this count.
    EXPECT_EQ(parsed["r"].size(), dumped["r"].size());
}

TEST(RcloneConfTest, WhatWouldComeBackAlteredIsRefused)
{
    // A line break would end the value early, outer white space is trimmed on reading (the bytes
    // C2 A0 are a no-break space), and a surrounding pair of backquotes or triple quotes would be
    // stripped. Writing throws instead of storing a value that reads back differently.
    for (const char* value : { "a\nb", "a\rb", " lead", "trail ", "\xC2\xA0nbsp", "\"\"\"triple\"\"\"", "`back`" })
        EXPECT_THROW(writeRcloneConf(json { { "r", { { "type", "local" }, { "v", value } } } }), RcloneConfWriteException)
            << value;
    // Section names are trimmed on reading, as "[ my remote ]" in the table shows, so " r" would
    // come back as "r".
    EXPECT_THROW(writeRcloneConf(json { { " r", { { "type", "local" } } } }), RcloneConfWriteException);
    EXPECT_THROW(writeRcloneConf(json { { "", { { "type", "local" } } } }), RcloneConfWriteException);
    // "a=b = v" would be split at the first equals sign and read as option a with the value "b =
    // v".
    EXPECT_THROW(writeRcloneConf(json { { "r", { { "type", "local" }, { "a=b", "v" } } } }), RcloneConfWriteException);
    // A line that starts with # is a comment, so the option would vanish.
    EXPECT_THROW(writeRcloneConf(json { { "r", { { "type", "local" }, { "#k", "v" } } } }), RcloneConfWriteException);
}

TEST(RcloneConfSecretsTest, SecretNames)
{
    const SecretKeysByType byType { { "sftp", { "key_file_pass" } } };
    // The map of secret keys is empty here, so the name alone decides.
    for (const char* name : { "client_secret", "token", "api_key", "my_pass", "pass_word", "x_private_key_y", "password2",
                              "some_password_here", "sas_url", "credentials_json" })
        EXPECT_TRUE(isSecretKey("drive", name, {})) << name;
    // Containing "pass" is not enough: passive and bypass are no secrets, while my_pass and
    // pass_word above are.
    for (const char* name : { "client_id", "service_account_file", "access_key_id", "passive", "bypass", "user" })
        EXPECT_FALSE(isSecretKey("drive", name, {})) << name;
    EXPECT_TRUE(isSecretKey("sftp", "key_file_pass", byType));
    // "other" says nothing by its name. It is secret through its entry under sftp, and the next
    // line shows that the entry does not carry over to ftp.
    EXPECT_TRUE(isSecretKey("sftp", "other", { { "sftp", { "other" } } }));
    EXPECT_FALSE(isSecretKey("ftp", "other", { { "sftp", { "other" } } }));

    const json options { { "type", "s3" },       { "access_key_id", "AK" }, { "secret_access_key", "SK" },
                         { "password", "" },     { "token", nullptr },      { "region", "eu" },
                         { "cert_pem", "PEM" },  { "nested", { { "api_key", "k" }, { "n", 1 } } } };
    // The log is stricter than isSecretKey: access_key_id is hidden too. Empty and null values
    // stay as they are, which keeps it visible that nothing was set, and nested objects are
    // searched as well.
    const json redacted = redactSecretsForLog(options, "s3");
    EXPECT_EQ(redacted.dump(), json({ { "type", "s3" },        { "access_key_id", "<redacted>" }, { "secret_access_key", "<redacted>" },
                                      { "password", "" },      { "token", nullptr },              { "region", "eu" },
                                      { "cert_pem", "<redacted>" }, { "nested", { { "api_key", "<redacted>" }, { "n", 1 } } } })
                                   .dump());
    EXPECT_TRUE(redactSecretsForLog(json(), "s3").is_null());

    const json remotes { { "r", { { "type", "sftp" }, { "user", "u" }, { "key_file_pass", "p" }, { "port", 22 } } } };
    // Besides dropping key_file_pass, the result holds text values: the number 22 becomes "22".
    EXPECT_EQ(withoutSecrets(remotes, byType).dump(), json({ { "r", { { "type", "sftp" }, { "user", "u" }, { "port", "22" } } } }).dump());
    // access_key_id stays in an export.
    EXPECT_EQ(withoutSecrets(json { { "s", { { "type", "s3" }, { "access_key_id", "AK" } } } }, {})["s"].size(), 2u);
}

TEST(RcloneConfSecretsTest, FreeRemoteName)
{
    EXPECT_EQ(freeRemoteName("a", { "b" }), QStringLiteral("a"));
    // The suffix starts at 2 and counts up past names in use: a and a-2 are taken, which gives
    // a-3.
    EXPECT_EQ(freeRemoteName("a", { "a", "a-2" }), QStringLiteral("a-3"));
}

// The secret keys as the export reads them: through the selected connection.
class ExportSecretKeysTest : public test::ApiTest {};

TEST_F(ExportSecretKeysTest, SecretKeysFromTheRealDaemon)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    selectDaemon(daemon);
    const SecretKeysByType keys = test::awaitTask(RemoteConfigImport::fetchSecretKeys());
    EXPECT_TRUE(keys.value("crypt").contains("password"));
    EXPECT_TRUE(keys.value("crypt").contains("password2"));
    EXPECT_TRUE(keys.value("sftp").contains("pass"));
    // A type without secret options gets no entry, rather than an empty one.
    EXPECT_FALSE(keys.contains("memory"));
    // A wrong credential is a non-200 answer: no keys.
    select(daemon.address().chopped(1), daemon.user(), QStringLiteral("wrong"));
    EXPECT_TRUE(test::awaitTask(RemoteConfigImport::fetchSecretKeys()).isEmpty());
    // Read while the daemon still runs, so that the URL below points to the port it has just left.
    const quint16 port = daemon.port();
    daemon.stop();
    select(QStringLiteral("http://127.0.0.1:%1").arg(port), "u", "p");
    // A failed connection ends in an empty map like a refused login, not in an exception.
    EXPECT_TRUE(test::awaitTask(RemoteConfigImport::fetchSecretKeys()).isEmpty());
}

TEST(RcloneConfSecretsTest, SecretKeysFromAProvidersAnswer)
{
    // An answer without a provider list is accepted and gives no keys.
    EXPECT_TRUE(secretKeysFromProviders(json::object()).isEmpty());
    // The extra parentheses keep the macro from splitting the braced map at its commas.
    EXPECT_EQ(secretKeysFromProviders(json::parse(R"({"providers":[{"Name":"n","Prefix":"","Options":[{"Name":"x","IsPassword":true}]}]})")),
              (SecretKeysByType { { "n", { "x" } } }));
}

// An rclone.conf encrypted by rclone itself.
class EncryptedConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = environment.root() + QStringLiteral("/rclone.conf");
        QString error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a file that
        // was not written.
        ASSERT_TRUE(test::writeEncryptedRcloneConf(path, password, &error)) << error.toStdString();
    }

    test::TempEnvironment environment;
    QString path;
    // gtest builds a new fixture object for each test, so each gets its own random password.
    QByteArray password = "cirro-" + test::randomToken(10).toLatin1();
};

TEST_F(EncryptedConfigTest, IsRecognisedAndRefusedByTheParser)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(test::awaitTask(isRcloneConfigEncrypted(path)));
    EXPECT_THROW(parseRcloneConf(text), EncryptedRcloneConfException);

    // rclone itself reads it with the password, and without one says why not.
    QProcess rclone;
    // setProcessEnvironment replaces the whole environment. Starting from the system's keeps
    // variables such as PATH for rclone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_CONFIG_PASS"), QString::fromLatin1(password));
    rclone.setProcessEnvironment(env);
    // Without --ask-password=false rclone could wait at a password prompt until the timeout.
    rclone.start(test::RcloneDaemonFixture::rcloneExecutable(), { "listremotes", "--config", path, "--ask-password=false" });
    ASSERT_TRUE(rclone.waitForFinished(30000));
    EXPECT_EQ(rclone.readAllStandardOutput(), QByteArray("mem:\n"));
    // QProcess holds its own copy of the environment, so the change takes effect through the
    // second setProcessEnvironment. Removing the variable also covers one inherited from the
    // shell.
    env.remove(QStringLiteral("RCLONE_CONFIG_PASS"));
    rclone.setProcessEnvironment(env);
    rclone.start(test::RcloneDaemonFixture::rcloneExecutable(), { "listremotes", "--config", path, "--ask-password=false" });
    ASSERT_TRUE(rclone.waitForFinished(30000));
    EXPECT_NE(rclone.exitCode(), 0);
    // Ties the recognised wording to what the installed rclone really prints.
    EXPECT_TRUE(isConfigDecryptError(QString::fromUtf8(rclone.readAllStandardError())));
}

TEST(RcloneConfigEncryptionTest, FirstMeaningfulLineDecides)
{
    test::TempEnvironment environment;
    // The file is closed when the QFile goes out of scope on return, so its content is on disk
    // before the check opens it.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = environment.root() + u'/' + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    // A byte order mark, a comment, an empty line and indentation may all come before the marker.
    EXPECT_TRUE(isRcloneConfigEncryptedSync(write("a", "\xEF\xBB\xBF# Encrypted rclone configuration File\n\n  RCLONE_ENCRYPT_V0:\nxyz\n")));
    // Bytes that are not valid UTF-8 in a comment do not stop the search, and V1 is recognised as
    // well as V0.
    EXPECT_TRUE(isRcloneConfigEncryptedSync(write("b", "#\xFF\xFE odd bytes\nRCLONE_ENCRYPT_V1:\n")));
    // The first line that counts is [r], so the later marker is ignored. parseRcloneConf differs
    // here: it refuses a marker found after sections.
    EXPECT_FALSE(isRcloneConfigEncryptedSync(write("c", "[r]\ntype = local\nRCLONE_ENCRYPT_V0:\n")));
    // An empty file, a missing one, a blank path and a folder are all answered with false, not
    // with an exception.
    EXPECT_FALSE(isRcloneConfigEncryptedSync(write("d", "")));
    EXPECT_FALSE(isRcloneConfigEncryptedSync(environment.root() + QStringLiteral("/missing")));
    EXPECT_FALSE(isRcloneConfigEncryptedSync(QStringLiteral("  ")));
    EXPECT_FALSE(isRcloneConfigEncryptedSync(environment.root()));
    EXPECT_TRUE(isConfigDecryptError(QStringLiteral("Failed to load config file: unable to decrypt configuration and not allowed")));
    EXPECT_FALSE(isConfigDecryptError(QStringLiteral("connection refused")));
}

} // namespace
