#include "ipc/comm_port_message.h"

#include "comm_test_support.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

const QStringList kServerNames { "auth_key:",         "child_closing:",    "visible_window_count",
                                 "reset_app_request", "reset_app_confirm", "activate_app",
                                 "reschedule_tasks",  "embedded_rclone_restarted" };
const QStringList kClientNames { "has_jobs_running",           "terminate",   "show_window",
                                 "hide_window",                "internal_connection_changed",
                                 "embedded_rclone_restarted", "auth_failed" };

struct MessageSplitCase {
    const char* name;
    QString text;
    bool clientSide;
    QStringList messages;
};

class SplitMessages : public ::testing::TestWithParam<MessageSplitCase> {};

TEST_P(SplitMessages, CutsAReadIntoItsMessagesInOrder)
{
    const MessageSplitCase& param = GetParam();
    const QStringList& names = param.clientSide ? kClientNames : kServerNames;
    EXPECT_EQ(splitCommMessages(param.text, names, param.clientSide ? names : QStringList()), param.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SplitMessages,
    ::testing::Values(
        MessageSplitCase { "Empty", "  ", false, {} },
        MessageSplitCase { "CountThenReset", "visible_window_countreset_app_request", false,
                    { "visible_window_count", "reset_app_request" } },
        MessageSplitCase { "PortMessageThenSchedule", " embedded_rclone_restarted:5582;reschedule_tasks ", false,
                    { "embedded_rclone_restarted:5582;", "reschedule_tasks" } },
        MessageSplitCase { "ClosingWithIdThenCount", "child_closing:12visible_window_count", false,
                    { "child_closing:12", "visible_window_count" } },
        MessageSplitCase { "ReplyBeforeAName", "yesreschedule_tasks", false, { "yes", "reschedule_tasks" } },
        MessageSplitCase { "SameMessageTwice", "reschedule_tasksreschedule_tasks", false,
                    { "reschedule_tasks", "reschedule_tasks" } },
        MessageSplitCase { "UnknownTextStaysWhole", "hello there", false, { "hello there" } },
        MessageSplitCase { "ShowThenTerminate", "show_windowterminate", true, { "show_window", "terminate" } },
        MessageSplitCase { "BarePortNameThenHide", "embedded_rclone_restartedhide_window", true,
                    { "embedded_rclone_restarted", "hide_window" } },
        MessageSplitCase { "CountReplyThenShow", "3show_window", true, { "3", "show_window" } },
        MessageSplitCase { "TwoPortMessages", "internal_connection_changed:6000;embedded_rclone_restarted:6001;", true,
                    { "internal_connection_changed:6000;", "embedded_rclone_restarted:6001;" } },
        MessageSplitCase { "PortMessageWithoutEndOnServer", "embedded_rclone_restarted:60", false,
                    { "embedded_rclone_restarted:60" } }),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
    const char* name;
    QString message;
    std::optional<int> port;
};

class PortOfMessage : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortOfMessage, OnlyOneTo65535IsAPort)
{
    EXPECT_EQ(commMessagePort(GetParam().message, "embedded_rclone_restarted"), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortOfMessage,
    ::testing::Values(PortCase { "Plain", "embedded_rclone_restarted:5582;", 5582 },
                      PortCase { "WithoutSemicolon", "embedded_rclone_restarted: 5583 ", 5583 },
                      PortCase { "Highest", "embedded_rclone_restarted:65535;", 65535 },
                      PortCase { "Zero", "embedded_rclone_restarted:0;", std::nullopt },
                      PortCase { "TooHigh", "embedded_rclone_restarted:65536;", std::nullopt },
                      PortCase { "NoNumber", "embedded_rclone_restarted:abc;", std::nullopt },
                      PortCase { "Bare", "embedded_rclone_restarted", std::nullopt },
                      PortCase { "OtherName", "internal_connection_changed:5582;", std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommPortMessage, FormsAndRecognisesPortMessages)
{
    EXPECT_EQ(commPortMessage("embedded_rclone_restarted", 5582), "embedded_rclone_restarted:5582;");
    EXPECT_EQ(commPortMessage("embedded_rclone_restarted", std::nullopt), "embedded_rclone_restarted");
    EXPECT_TRUE(isCommPortMessage("embedded_rclone_restarted", "embedded_rclone_restarted"));
    EXPECT_TRUE(isCommPortMessage("embedded_rclone_restarted:1;", "embedded_rclone_restarted"));
    EXPECT_FALSE(isCommPortMessage("embedded_rclone_restartedx", "embedded_rclone_restarted"));
}

// Feeds the stream in two reads cut at every byte, and in single bytes; the
// messages that come out, plus what takeRest() gives at the end, must be the
// same as for the whole stream at once.
TEST(CommMessageBuffer, MessagesCutAcrossReadsComeOutWholeAndInOrder)
{
    const QStringList fixed { "visible_window_count", "reset_app_request", "reset_app_confirm", "activate_app",
                              "reschedule_tasks" };
    const QStringList complete = fixed + QStringList { "yes", "no", "unknown" };
    const QByteArray stream = "reschedule_tasksembedded_rclone_restarted:5582;child_closing:17visible_window_count"
                              "yesembedded_rclone_restartedreset_app_confirm";
    const QStringList expected { "reschedule_tasks",  "embedded_rclone_restarted:5582;", "child_closing:17",
                                 "visible_window_count", "yes", "embedded_rclone_restarted",
                                 "reset_app_confirm" };
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        CommMessageBuffer buffer(kServerNames, fixed, complete);
        QStringList messages = buffer.append(stream.left(cut));
        messages += buffer.append(stream.mid(cut));
        EXPECT_FALSE(buffer.holdsPartial()) << "cut at " << cut;
        messages += buffer.takeRest();
        EXPECT_EQ(messages, expected) << "cut at " << cut;
    }
    CommMessageBuffer bytewise(kServerNames, fixed, complete);
    QStringList messages;
    for (const char byte : stream)
        messages += bytewise.append(QByteArray(1, byte));
    EXPECT_EQ(messages, expected);
}

TEST(CommMessageBuffer, HoldsWhatMayStillGrowUntilToldToStopWaiting)
{
    CommMessageBuffer buffer(kClientNames, kClientNames, { "terminate", "show_window" });
    EXPECT_EQ(buffer.append("show_window12"), QStringList { "show_window" });
    EXPECT_TRUE(buffer.holdsPartial());
    EXPECT_EQ(buffer.append("3"), QStringList());
    EXPECT_EQ(buffer.append("term"), QStringList());
    EXPECT_EQ(buffer.append("inate"), (QStringList { "123", "terminate" }));
    EXPECT_FALSE(buffer.holdsPartial());
    EXPECT_EQ(buffer.append("internal_connection_changed"), QStringList());
    EXPECT_EQ(buffer.takeRest(), QStringList { "internal_connection_changed" });
    EXPECT_FALSE(buffer.holdsPartial());
}

} // namespace
