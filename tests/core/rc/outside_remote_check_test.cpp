// The one check of remote texts from outside: which fs texts may reach
// rclone, which options it names in its refusal, and the message.
#include "rc/outside_remote_check.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

using Form = OutsideFsRefusal::Form;

TEST(OutsideRemoteCheck, RefusesOwnBackendsAndConnectionStringsAndNamesTheirRiskyOptions)
{
    const struct {
        const char* fs;
        std::optional<Form> form;
        const char* name;
        QStringList risky;
    } cases[] = {
        // What may reach rclone.
        { "", std::nullopt, "", {} },
        { "gdrive:", std::nullopt, "", {} },
        { "gdrive:docs/a,b=c:d{e}", std::nullopt, "", {} },
        { "my remote:x", std::nullopt, "", {} },
        { "/tmp/a,ssh=x:y", std::nullopt, "", {} },
        { "C:/Users/a,b=c:d", std::nullopt, "", {} },
        { "relative/folder", std::nullopt, "", {} },
        { ":docs", std::nullopt, "", {} },
        { ":{{step1.path}}", std::nullopt, "", {} },
        { "-vn=false:dst", std::nullopt, "", {} },
        // A backend of its own, with or without options.
        { ":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch /tmp/m':", Form::onTheFlyBackend, "webdav",
          { "bearer_token_command" } },
        { "  :local:/etc", Form::onTheFlyBackend, "local", {} },
        { ":memory:", Form::onTheFlyBackend, "memory", {} },
        { ":sftp,host=h,ssh=\"sh -c 'x'\",key_file=/k:", Form::onTheFlyBackend, "sftp", { "ssh", "key_file" } },
        // Options given to a configured remote; a quoted ":" does not end them.
        { "box,ssh='touch /tmp/m':dir", Form::connectionString, "box", { "ssh" } },
        { "crypt,password_command=\"a:b\",Config=/other.conf:x", Form::connectionString, "crypt",
          { "password_command", "config" } },
        { "s3,Service-Account-File=/x:", Form::connectionString, "s3", { "service_account_file" } },
        { "s3,region=eu:bucket", Form::connectionString, "s3", {} },
        { "gdrive{AbCd}:x", Form::connectionString, "gdrive", {} },
    };
    for (const auto& c : cases) {
        const std::optional<OutsideFsRefusal> refusal = refusedOutsideFs(QString::fromUtf8(c.fs));
        ASSERT_EQ(refusal.has_value(), c.form.has_value()) << c.fs;
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->form, *c.form) << c.fs;
        EXPECT_EQ(refusal->name, QString::fromUtf8(c.name)) << c.fs;
        EXPECT_EQ(refusal->riskyOptions, c.risky) << c.fs;
    }
}

TEST(OutsideRemoteCheck, TheMessageNamesTheFieldTheBackendAndWhatItsOptionsWouldDo)
{
    EXPECT_EQ(refusedOutsideEndpoint(QStringLiteral("srcRemote"),
                                     QStringLiteral(":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch /m'"),
                                     QStringLiteral("srcPath"), QString()),
              QStringLiteral("\"srcRemote\" names an on-the-fly backend (:webdav), which is not allowed here: "
                             "bearer_token_command would run a program"));
    EXPECT_EQ(refusedOutsideEndpoint(QStringLiteral("dstRemote"), QStringLiteral("box,config=/x,key_file=/k"),
                                     QStringLiteral("dstPath"), QStringLiteral("a")),
              QStringLiteral("\"dstRemote\" gives the remote box options of its own, which is not allowed here: "
                             "config would read another configuration, key_file would read a file of this computer"));
    // No remote: the path alone is the fs text rclone would get.
    EXPECT_EQ(refusedOutsideEndpoint(QStringLiteral("srcRemote"), QString(), QStringLiteral("srcPath"),
                                     QStringLiteral("sftp,ssh=sh:")),
              QStringLiteral("\"srcPath\" names an on-the-fly backend (:sftp), which is not allowed here: "
                             "ssh would run a program"));
    EXPECT_EQ(refusedOutsideEndpoint(QStringLiteral("r"), QString(), QStringLiteral("p"), QStringLiteral("docs")),
              std::nullopt);
    for (const char* remote : { "local", "/", "C:/" })
        EXPECT_EQ(refusedOutsideEndpoint(QStringLiteral("r"), QString::fromUtf8(remote), QStringLiteral("p"),
                                         QStringLiteral("docs/a,b=c:d")),
                  std::nullopt)
            << remote;
}

} // namespace
