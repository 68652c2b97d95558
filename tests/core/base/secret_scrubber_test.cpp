#include "base/secret_scrubber.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(scrubSecrets(QString::fromUtf8(input)), QString::fromUtf8(output)) << input;
}

} // namespace
