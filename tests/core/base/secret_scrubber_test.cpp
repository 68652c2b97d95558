#include "base/secret_scrubber.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

TEST(SecretScrubber, RemovesCredentialsAndKeepsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Post \"http://bob:hunter2@10.0.0.2:5572/core/version\": refused",
          "Post \"http://***@10.0.0.2:5572/core/version\": refused" },
        { "couldn't list :sftp,host=nas,user=me,pass=abc123:/home", "couldn't list :sftp,host=nas,user=me,pass=***:/home" },
        { ":webdav,url='https://x',password=\"p,w\":dir", ":webdav,url='https://x',password=***:dir" },
        { "token={\"access_token\":\"x\"} key=K1 api_key=K2 --sftp-pass=P3",
          "token=*** key=*** api_key=*** --sftp-pass=***" },
        { "https://host/path?x=1&token=abc&y=2", "https://host/path?x=1&token=***&y=2" },
        { "directory not found: gdrive:Photos", "directory not found: gdrive:Photos" },
        { "key_file=/home/me/.ssh/id", "key_file=/home/me/.ssh/id" },
        // Secrets by other names, and in JSON.
        { ":drive,client_id=ID,client_secret=CS:/ secret=S2", ":drive,client_id=ID,client_secret=***:/ secret=***" },
        { "{\"pass\":\"hunter2\",\"user\":\"me\"}", "{\"pass\":\"***\",\"user\":\"me\"}" },
        { "{\"parameters\": {\"client_secret\": \"a\\\"b\", \"token\": {\"access_token\":\"x\"}, \"n\": 3}}",
          "{\"parameters\": {\"client_secret\": \"***\", \"token\": \"***\", \"n\": 3}}" },
        { "{\"service_account_credentials\":\"{}\",\"root_folder_id\":\"abc\"}",
          "{\"service_account_credentials\":\"***\",\"root_folder_id\":\"abc\"}" },
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(scrubSecrets(QString::fromUtf8(input)).toStdString(), std::string(output)) << input;
}

TEST(SecretScrubber, OneRuleForSecretNames)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        // name, stored secret (left out of exports), kept out of logs
        { "pass", true, true },
        { "password2", true, true },
        { "client_secret", true, true },
        { "secret_access_key", true, true },
        { "service_account_credentials", true, true },
        { "sas_url", true, true },
        { "private_key", true, true },
        { "sftp_pass", true, true },
        { "sftp-pass", false, true }, // a flag's spelling
        { "Client_Secret", false, true },
        { "key_file", false, false },
        { "pubkey_file", false, false },
        { "sse_customer_key", false, true },
        { "key_pem", false, true },
        { "user", false, false },
        { "root_folder_id", false, false },
        { "sessionToken", false, true },
        { "trustToken", false, true },
        { "scnt", false, true },
        { "sessionId", false, true },
        { "X-Apple-ID-Session-Id", false, true },
        { "cookies", false, true },
        { "m1", false, true },
        { "dsid", false, false },
    };
    for (const auto& [name, stored, shown] : cases) {
        EXPECT_EQ(isSecretOptionName(QString::fromUtf8(name)), stored) << name;
        EXPECT_EQ(isSecretName(QString::fromUtf8(name)), shown) << name;
    }
}

TEST(SecretScrubber, UrlUserInfoIsMaskedOrRemoved)
{
    const QString text = s("Post \"https://bob:p@ss@nas:5572/x\" and ftp://host/y");
    EXPECT_EQ(scrubSecrets(text), s("Post \"https://***@nas:5572/x\" and ftp://host/y"));
    EXPECT_EQ(scrubSecrets(text, UrlUserInfo::removed), s("Post \"https://nas:5572/x\" and ftp://host/y"));
}

TEST(SecretScrubber, DaemonAnswersHideEchoedCustomFlagsAndSecretOptions)
{
    const QString body = s("{\n\t\"error\": \"failed\",\n\t\"input\": {\"_config\": {\"SftpPass\": \"hunter2\", "
                           "\"Transfers\": 4}, \"fs\": \"x:\", \"vfsOpt\": {\"ClientSecret\": \"s3cr3t\", "
                           "\"ReadOnly\": true}, \"opt\": {\"api_key\": \"k1\"}}\n}");
    const QString scrubbed = scrubDaemonAnswer(body);
    for (const char* secret : { "hunter2", "s3cr3t", "k1\"" })
        EXPECT_FALSE(scrubbed.contains(s(secret))) << scrubbed.toStdString();
    EXPECT_TRUE(scrubbed.contains(s("\"error\": \"failed\""))) << scrubbed.toStdString();
    EXPECT_TRUE(scrubbed.contains(s("\"ReadOnly\": true")));
    EXPECT_TRUE(scrubbed.contains(s("\"fs\": \"x:\"")));
    EXPECT_EQ(scrubDaemonAnswer(s("no json sftp-pass=abc")), s("no json sftp-pass=***"));
}

} // namespace
