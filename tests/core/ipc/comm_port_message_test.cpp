/*
 * Checks the text rules of the link without any socket: building and reading "name:port;"
 * messages, cutting a byte stream into messages, and framing one message as a line. commFrame()
 * adds the line end that CommLineReader looks for, and the reader's trimmed lines have the form
 * that isCommPortMessage() and commMessagePort() take. The reader keeps state between calls, so
 * the order of reads matters and each scenario uses its own reader.
 */
#include "ipc/comm_port_message.h"

#include "comm_test_support.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

struct PortCase {
    const char* name;
    QString message;
    std::optional<int> port;
};

class PortOfMessage : public ::testing::TestWithParam<PortCase> {};

// No port is the result for a bare name, a bad number and another message's name alike;
// isCommPortMessage() is what tells whether the name matches.
TEST_P(PortOfMessage, OnlyOneTo65535IsAPort)
{
    EXPECT_EQ(commMessagePort(GetParam().message, "embedded_rclone_restarted"), GetParam().port);
}

// The cases sit on both sides of the range: 65535 passes, 0 and 65536 do not. Blanks around the
// number and a missing semicolon are tolerated.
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
    // A plain prefix test would accept this one; the name must be the whole text or be followed by
    // the port part.
    EXPECT_FALSE(isCommPortMessage("embedded_rclone_restartedx", "embedded_rclone_restarted"));
}

// The same stream fed in two reads cut at every byte, and in single bytes,
// gives the same messages in the same order.
TEST(CommLineReader, MessagesCutAcrossReadsComeOutWholeAndInOrder)
{
    // The stream also holds a "\r\n" end, an empty line and padded text: the empty line yields no
    // message, and the others come out trimmed.
    const QByteArray stream = "reschedule_tasks\nembedded_rclone_restarted:5582;\r\n\n  child_closing:17 \n"
                              "12\nembedded_rclone_restarted\n";
    const QStringList expected { "reschedule_tasks", "embedded_rclone_restarted:5582;", "child_closing:17", "12",
                                 "embedded_rclone_restarted" };
    // Both ends are included, so one of the two reads is empty at cut 0 and at the full size; an
    // empty read must give an empty list.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        CommLineReader reader;
        QStringList messages = reader.append(stream.left(cut)).value();
        messages += reader.append(stream.mid(cut)).value();
        EXPECT_FALSE(reader.holdsPartial()) << "cut at " << cut;
        EXPECT_EQ(messages, expected) << "cut at " << cut;
    }
    CommLineReader bytewise;
    QStringList messages;
    for (const char byte : stream)
        messages += bytewise.append(QByteArray(1, byte)).value();
    EXPECT_EQ(messages, expected);
}

TEST(CommLineReader, HoldsAMessageUntilItsLineEnd)
{
    CommLineReader reader;
    EXPECT_EQ(reader.append("show_window\n12"), QStringList { "show_window" });
    EXPECT_TRUE(reader.holdsPartial());
    EXPECT_EQ(reader.append("3"), QStringList());
    // The pieces "12" and "3" from the earlier reads are joined by this line end into "123".
    EXPECT_EQ(reader.append("\nterminate\n"), (QStringList { "123", "terminate" }));
    EXPECT_FALSE(reader.holdsPartial());
}

// A message may be as long as the limit, not longer, whether it comes in one
// read or many; once over, the reader takes nothing more.
TEST(CommLineReader, AMessageOverTheLimitIsRefusedForGood)
{
    CommLineReader reader(8);
    // Exactly eight bytes are allowed, and the line end does not count. The "1234" left over
    // starts a new message with its own count.
    EXPECT_EQ(reader.append("12345678\n1234"), QStringList { "12345678" });
    EXPECT_EQ(reader.append("5678"), QStringList());
    // The held "12345678" is at the limit, and the ninth byte breaks it without any line end. An
    // empty list means "nothing yet", nullopt means refused.
    EXPECT_EQ(reader.append("9"), std::nullopt);
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(reader.append("\nok\n"), std::nullopt);

    // A long message that arrives complete in one read is refused too, not just one still waiting
    // for its end.
    CommLineReader single(8);
    EXPECT_EQ(single.append(QByteArray(9, 'a') + "\n"), std::nullopt);
}

TEST(CommLineReader, FramesOneMessagePerLine)
{
    EXPECT_EQ(commFrame("show_window"), QByteArray("show_window\n"));
    // A line break inside the text would reach the reader as two messages, so it becomes a space.
    EXPECT_EQ(commFrame("two\nlines"), QByteArray("two lines\n"));
}

} // namespace
