#include "base/secret_scrubber.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace cirrodesk;

namespace {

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
    };
    for (const auto& [name, stored, shown] : cases) {
        EXPECT_EQ(isSecretOptionName(QString::fromUtf8(name)), stored) << name;
        EXPECT_EQ(isSecretName(QString::fromUtf8(name)), shown) << name;
    }
}

} // namespace
