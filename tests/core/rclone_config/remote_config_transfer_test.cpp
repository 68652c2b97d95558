#include "rc/rc_reply.h"
#include "support/text.h"
#include "rclone_config/remote_config_import.h"
#include "rclone_config/remote_config_transfer.h"

#include "support/await_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

TEST(RemoteConfigCompare, StatusesAndDifferingNames)
{
    const json imported = json::parse(R"({
        "fresh": {"type": "memory"},
        "twin": {"type": "alias", "remote": "/data"},
        "extra": {"type": "s3", "region": "eu"},
        "retyped": {"type": "b2", "account": "x", "zone": "1"}
    })");
    // The daemon's values need not be text; its options come in another order.
    const json current = json::parse(R"({
        "twin": {"remote": "/data", "type": "alias"},
        "extra": {"type": "s3", "region": "eu", "acl": "private"},
        "retyped": {"account": "y", "type": "s3", "zone": 1},
        "other": {"type": "memory"}
    })");

    const QList<ImportCandidate> candidates = compareImport(imported, current);
    // "other" exists just on the daemon and gives no candidate. The four follow the order of the
    // imported file.
    ASSERT_EQ(candidates.size(), 4);
    EXPECT_EQ(candidates[0].name, s("fresh"));
    EXPECT_EQ(candidates[0].status, ImportStatus::added);
    // A new remote has no counterpart, which shows as an empty optional and not as an empty
    // object.
    EXPECT_FALSE(candidates[0].current.has_value());
    EXPECT_EQ(candidates[1].status, ImportStatus::same);
    EXPECT_TRUE(candidates[1].differingNames.isEmpty());
    // An option only the daemon has is a difference.
    EXPECT_EQ(candidates[2].status, ImportStatus::conflict);
    EXPECT_EQ(candidates[2].differingNames, QStringList { s("acl") });
    // "type" comes first; a number equal to the imported text is no difference.
    EXPECT_EQ(candidates[3].status, ImportStatus::conflict);
    EXPECT_EQ(candidates[3].differingNames, (QStringList { s("type"), s("account") }));
    // The daemon's value was the number 1. The candidate holds it as text, which is why zone is
    // missing from the differences above.
    EXPECT_EQ(candidates[3].current->at("zone"), "1");
}

TEST(RemoteConfigPlan, ChoicesBecomeStepsAndNewNamesNeverCollide)
{
    const json imported = json::parse(R"({
        "a": {"type": "memory", "note": "new"},
        "b": {"type": "alias", "remote": "/b"},
        "c": {"type": "memory"},
        "d": {"type": "memory"},
        "same": {"type": "memory"},
        "m": {"type": "alias", "remote": "/m"},
        "a-3": {"type": "memory"},
        "x": {"type": "alias", "remote": "/x"}
    })");
    const json current = json::parse(R"({
        "a": {"type": "memory"}, "a-2": {"type": "memory"}, "b": {"type": "memory"},
        "same": {"type": "memory"}, "m": {"type": "memory"}, "x": {"type": "memory"}
    })");
    const QList<ImportCandidate> candidates = compareImport(imported, current);
    // The names in current, passed separately because the planner is not given the daemon's
    // remotes as such.
    const QSet<QString> existing { s("a"), s("a-2"), s("b"), s("same"), s("m"), s("x") };
    // Leaves out d, which is new and would otherwise be created.
    const QSet<QString> selected { s("a"), s("b"), s("c"), s("same"), s("m"), s("a-3"), s("x") };
    // m is in conflict but has no entry here, so the planner has to fall back on its default.
    const QMap<QString, ConflictResolution> resolutions {
        { s("a"), ConflictResolution::keepBoth },
        { s("b"), ConflictResolution::useImported },
        { s("x"), ConflictResolution::keepBoth },
    };

    // Steps follow the order of the imported file. Replacing b takes two of them, the removal
    // first, so that the create meets a free name.
    const QList<ConfigOp> plan = planImport(candidates, existing, selected, resolutions);
    const QList<ConfigOp> expected {
        // a-2 exists and a-3 is imported: the copy becomes a-4.
        ConfigOp::create(s("a-4"), imported["a"]),
        ConfigOp::remove(s("b")),
        ConfigOp::create(s("b"), imported["b"]),
        ConfigOp::create(s("c"), imported["c"]),
        // d is not selected, same is identical, m has no resolution (keep mine).
        ConfigOp::create(s("a-3"), imported["a-3"]),
        ConfigOp::create(s("x-2"), imported["x"]),
    };
    EXPECT_EQ(plan, expected);
}

TEST(RemoteConfigPlan, CreateBodyAndStepTexts)
{
    // The type is not first and the port is a number. Both are levelled out: the body below has
    // the port as "22", and the step equals one written in another order with the port as text.
    const ConfigOp step = ConfigOp::create(s("box"), json::parse(R"({"user": "me", "type": "sftp", "pass": "obscured",
                                                                      "port": 22})"));
    // The type moves out of the parameters to the top level. The password comes from a config file
    // and is obscured already; noObscure tells rclone to store it as it is, since obscuring it
    // twice would make it useless.
    EXPECT_EQ(configCreateBody(step), json::parse(R"({"name": "box", "type": "sftp",
        "parameters": {"user": "me", "pass": "obscured", "port": "22"},
        "opt": {"obscure": false, "noObscure": true, "nonInteractive": true}})"));
    // A remote without a type still gives a body, with null as type.
    EXPECT_EQ(configCreateBody(ConfigOp::create(s("t"), json::object()))["type"], nullptr);

    EXPECT_EQ(ConfigOp::remove(s("box")).toString(), s("delete(box)"));
    // toString shows the password, so a step must go to the log through toLogString, which hides
    // it and keeps harmless values such as the user.
    EXPECT_TRUE(step.toString().contains(s("obscured")));
    EXPECT_FALSE(step.toLogString().contains(s("obscured")));
    EXPECT_TRUE(step.toLogString().contains(s("me")));
    // Entry order does not make two steps different.
    EXPECT_EQ(step, ConfigOp::create(s("box"), json::parse(R"({"type": "sftp", "port": "22", "user": "me",
                                                                 "pass": "obscured"})")));
    EXPECT_FALSE(step == ConfigOp::create(s("box"), json::parse(R"({"type": "sftp"})")));
}

// Stands in for the daemon: records the calls and fails the n-th.
class ScriptedDaemon {
public:
    // failAt counts from 1. With 0 no call fails, because the count is at least 1 when it is
    // compared.
    explicit ScriptedDaemon(int failAt)
        : _failAt(failAt)
    {
        // Both hooks are static and shared by the process, so the old functions are kept for the
        // destructor.
        _savedPost = RemoteConfigTransfer::post.function();
        _savedSuppress = RemoteConfigTransfer::suppressFor.function();
        // The function captures this, so the object must stay alive and in place until each task
        // that posts has finished.
        RemoteConfigTransfer::post = [this](QString command, json body) -> QCoro::Task<RcResponse> {
            // Recorded before the comparison below, so calls.size() is the number of the current
            // call: with failAt 2 the first call gets 200 and the second 500.
            calls.append(command + u' ' + QString::fromStdString(body.value("name", "")));
            RcResponse response;
            response.command = command;
            response.statusCode = calls.size() == _failAt ? 500 : 200;
            response.body = calls.size() == _failAt ? QByteArray(R"({"error":"boom"})") : QByteArray("{}");
            co_return response;
        };
        RemoteConfigTransfer::suppressFor = [this](const QStringList& names) { suppressed.append(names); };
    }
    // Puts the hooks back even when a failed ASSERT leaves the test early.
    ~ScriptedDaemon()
    {
        RemoteConfigTransfer::post = _savedPost;
        RemoteConfigTransfer::suppressFor = _savedSuppress;
    }
    QStringList calls;
    // One entry for each call of suppressFor, so a test can see how often it was called as well as
    // with which names.
    QList<QStringList> suppressed;

private:
    int _failAt;
    decltype(RemoteConfigTransfer::post)::Function _savedPost;
    std::function<void(const QStringList&)> _savedSuppress;
};

TEST(RemoteConfigApply, StopsAtTheFirstFailedStepAndReportsIt)
{
    ScriptedDaemon daemon(2);
    const QList<ConfigOp> plan { ConfigOp::create(s("a"), json { { "type", "memory" } }), ConfigOp::remove(s("b")),
                                 ConfigOp::create(s("b"), json { { "type", "memory" } }) };
    const ConfigApplyResult result = test::awaitTask(RemoteConfigTransfer::apply(plan));
    ASSERT_FALSE(result.succeeded());
    EXPECT_EQ(*result.failedStep, ConfigOp::remove(s("b")));
    // The text joins the status code with the error field of the answer's body.
    EXPECT_EQ(*result.error, s("HTTP 500: boom"));
    // The third step, creating b, is not sent once deleting b has failed.
    EXPECT_EQ(daemon.calls, (QStringList { s("config/create a"), s("config/delete b") }));
    // The watcher gets the names of the plan in a single call, and b is listed once although two
    // steps touch it.
    EXPECT_EQ(daemon.suppressed, (QList<QStringList> { { s("a"), s("b") } }));

    // An empty plan succeeds at once; the watcher still hears of it.
    const ConfigApplyResult empty = test::awaitTask(RemoteConfigTransfer::apply({}));
    EXPECT_TRUE(empty.succeeded());
    // The first plan made one call, so the empty plan added exactly one, with no names.
    EXPECT_EQ(daemon.suppressed.size(), 2);
    EXPECT_TRUE(daemon.suppressed.last().isEmpty());
}

TEST(RemoteConfigImportRisk, ProgramsAndLocalFilesAreFlagged)
{
    // Covers the cases that must stay silent too: a removal, an empty known_hosts_file, and plain
    // values such as host, user and client_id.
    const QList<ConfigOp> plan {
        ConfigOp::remove(s("gone")),
        ConfigOp::create(s("box"), json::parse(R"({"type": "sftp", "host": "h", "key_file": "~/.ssh/id",
            "md5sum_command": "md5sum", "ssh": "ssh -i key", "known_hosts_file": "", "user": "me"})")),
        ConfigOp::create(s("gd"), json::parse(R"({"type": "drive", "service_account_file": "/k.json",
            "client_id": "x"})")),
        ConfigOp::create(s("web"), json::parse(R"({"type": "webdav", "bearer_token_command": "pass show t",
            "client_cert": "/c.pem"})")),
    };
    // The last field is true for a program to run and false for a local file. "ssh" counts as a
    // program although its name lacks the _command ending. Entries follow the order of the plan
    // and of the options within each step.
    const QList<RiskyImportedOption> expected {
        { s("box"), s("key_file"), s("~/.ssh/id"), false },
        { s("box"), s("md5sum_command"), s("md5sum"), true },
        { s("box"), s("ssh"), s("ssh -i key"), true },
        { s("gd"), s("service_account_file"), s("/k.json"), false },
        { s("web"), s("bearer_token_command"), s("pass show t"), true },
        { s("web"), s("client_cert"), s("/c.pem"), false },
    };
    EXPECT_EQ(riskyImportedOptions(plan), expected);
}

} // namespace
