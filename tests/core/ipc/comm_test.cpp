/*
 * Checks the texts two windows need in order to talk to each other: the key, the authentication
 * message, the short replies and the launch arguments. Builders are fed back into their parsers,
 * commAuthMessage into parseAuthMessage and subWindowLaunchSpec into parseSubWindowArgs, while
 * case tables pin down which inputs are refused. Nothing here opens a socket. Two tests touch
 * state of the whole process: one resets Global before it reads defaults, the other sets a real
 * environment variable.
 */
#include "ipc/comm.h"

#include "base/global.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// The cases below cut and extend this key by position, so it has to stay 43 characters long. It
// must also neither begin nor end with X, because the "differs" cases put an X there.
const QString kKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCde");

TEST(CommAuthKey, NewKeysAre43Base64UrlCharactersAndDiffer)
{
    const QString key = Global::generateCommAuthKey();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(key).hasMatch()) << key.toStdString();
    // A constant or cached key would pass the pattern above but fail here.
    EXPECT_NE(Global::generateCommAuthKey(), key);
    ASSERT_EQ(kKey.size(), 43);
}

TEST(WindowChannelState, KeyAndPortStartAsDefaultsWithEachRunOfTheProcessStateAndAreReplaceable)
{
    // Another test in the same process may have set the key or the port, so the defaults can be
    // read only after a reset.
    Global::resetForTests();
    const QString key = Global::commClientAuthKey();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(key).hasMatch()) << key.toStdString();
    // The default key is kept once made: a second read gives the same one, not a fresh one.
    EXPECT_EQ(Global::commClientAuthKey(), key);
    Global::setCommClientAuthKey(QStringLiteral("given-at-launch"));
    EXPECT_EQ(Global::commClientAuthKey(), QStringLiteral("given-at-launch"));

    EXPECT_EQ(Global::commServerPort(), Global::kDefaultCommServerPort);
    Global::setCommServerPort(50123);
    EXPECT_EQ(Global::commServerPort(), 50123);

    Global::resetForTests();
    EXPECT_EQ(Global::commServerPort(), Global::kDefaultCommServerPort);
    // The key after a reset is not known beforehand, so the test can only check that the old one
    // is gone.
    EXPECT_NE(Global::commClientAuthKey(), QStringLiteral("given-at-launch"));
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits or underscores.
struct MatchCase {
    const char* name;
    QString expected;
    QString presented;
    bool matches;
};

class KeyComparison : public ::testing::TestWithParam<MatchCase> {};

TEST_P(KeyComparison, MatchesOnlyTheSameNonEmptyKey)
{
    EXPECT_EQ(commAuthKeyMatches(GetParam().expected, GetParam().presented), GetParam().matches);
}

// Equal texts are not enough: two empty keys must not match, so an unset key admits nobody. In the
// last case "ab" plus a zero character is compared with "ab"; a comparison that padded the shorter
// text with zeros would wrongly call them equal.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyComparison,
    ::testing::Values(MatchCase { "Same", kKey, kKey, true },
                      MatchCase { "LastCharacterDiffers", kKey, kKey.left(42) + "X", false },
                      MatchCase { "FirstCharacterDiffers", kKey, "X" + kKey.mid(1), false },
                      MatchCase { "PresentedShorter", kKey, kKey.left(42), false },
                      MatchCase { "PresentedLonger", kKey, kKey + "A", false },
                      MatchCase { "PresentedEmpty", kKey, "", false },
                      MatchCase { "ExpectedEmpty", "", "", false },
                      MatchCase { "ShorterPrefixPaddedWithZero", QStringLiteral("ab") + QChar(0), "ab", false }),
    [](const auto& info) { return std::string(info.param.name); });

// An empty windowId means the text must be refused, and rest is then not looked at. The key has no
// field because each accepted case carries kKey.
struct AuthCase {
    const char* name;
    QString text;
    std::optional<int> windowId;
    QString rest;
};

class AuthMessage : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthMessage, ReadsWindowIdKeyAndRest)
{
    const std::optional<CommAuthMessage> parsed = parseAuthMessage(GetParam().text);
    // Stops on a mismatch, so that windowId of the case is certain to be set when it is
    // dereferenced below.
    ASSERT_EQ(parsed.has_value(), GetParam().windowId.has_value());
    if (!parsed)
        return;
    EXPECT_EQ(parsed->windowId, *GetParam().windowId);
    EXPECT_EQ(parsed->key, kKey);
    EXPECT_EQ(parsed->rest, GetParam().rest);
}

// The id is limited by its digits, not its value: 1234567890 would still fit a 32-bit int but is
// refused. The space between key and rest belongs to neither. A '+' is refused even though the key
// then has the right length.
INSTANTIATE_TEST_SUITE_P(
    Messages, AuthMessage,
    ::testing::Values(AuthCase { "Plain", "auth_key:3:" + kKey, 3, "" },
                      AuthCase { "NineDigitId", "auth_key:123456789:" + kKey, 123456789, "" },
                      AuthCase { "RestBehindTheKey", "auth_key:2:" + kKey + " reschedule_tasks", 2, "reschedule_tasks" },
                      AuthCase { "TenDigitId", "auth_key:1234567890:" + kKey, std::nullopt, "" },
                      AuthCase { "Key42", "auth_key:3:" + kKey.left(42), std::nullopt, "" },
                      AuthCase { "NotAtStart", " auth_key:3:" + kKey, std::nullopt, "" },
                      AuthCase { "ForeignCharacter", "auth_key:3:" + kKey.left(42) + "+", std::nullopt, "" },
                      AuthCase { "NoId", "auth_key::" + kKey, std::nullopt, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommAuthMessage, IsWhatTheServerParses)
{
    // Ties the writing side to the reading side: a change of format in only one of them fails
    // here.
    const auto parsed = parseAuthMessage(commAuthMessage(7, kKey));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->windowId, 7);
    EXPECT_EQ(parsed->key, kKey);
}

TEST(CommReplies, RecogniseTheirAnswers)
{
    for (const char* reply : { "yes", "no", "unknown" })
        EXPECT_TRUE(isHasJobsRunningReply(reply)) << reply;
    // Replies are matched whole and by case, and an answer to the reset question does not count as
    // an answer to this one.
    for (const char* other : { "", "Yes", "maybe", "reset_app_accepted" })
        EXPECT_FALSE(isHasJobsRunningReply(other)) << other;
    EXPECT_TRUE(isResetAppReply("reset_app_accepted"));
    EXPECT_TRUE(isResetAppReply("reset_app_unavailable"));
    EXPECT_FALSE(isResetAppReply("reset_ap"));
}

TEST(SubWindowLaunch, HandsWindowIdPortAndKeyToTheNewWindow)
{
    QProcessEnvironment inherited;
    inherited.insert("HOME", "/home/someone");
    const SubWindowLaunchSpec spec = subWindowLaunchSpec("4", 48621, kKey, inherited);
    // The key is not among the arguments, where only "-" stands in the last place; it travels in
    // the environment.
    EXPECT_EQ(spec.arguments, (QStringList { "--client-window-standalone", "4", "48621", "-" }));
    EXPECT_EQ(spec.environment.value("CIRRODESK_IPC_KEY"), kKey);
    EXPECT_EQ(spec.environment.value("HOME"), "/home/someone");

    const std::optional<SubWindowArgs> parsed = parseSubWindowArgs(spec.arguments, spec.environment);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->windowId, 4);
    EXPECT_EQ(parsed->port, 48621);
    EXPECT_EQ(parsed->authKey, kKey);
}

// When readable is false, the three fields after it are not compared.
struct ArgsCase {
    const char* name;
    QStringList arguments;
    bool keySet;
    bool readable;
    int windowId;
    std::optional<int> port;
    std::optional<QString> key;
};

class SubWindowArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(SubWindowArguments, AreReadOrRefused)
{
    const ArgsCase& param = GetParam();
    QProcessEnvironment environment;
    if (param.keySet)
        environment.insert("CIRRODESK_IPC_KEY", kKey);
    const std::optional<SubWindowArgs> parsed = parseSubWindowArgs(param.arguments, environment);
    ASSERT_EQ(parsed.has_value(), param.readable);
    if (!parsed)
        return;
    EXPECT_EQ(parsed->windowId, param.windowId);
    EXPECT_EQ(parsed->port, param.port);
    // An unset key and an empty one differ here: the main window has none, a secondary window
    // started without the variable has an empty one.
    EXPECT_EQ(parsed->authKey, param.key);
}

// Without the flag the launch counts as the main window, with id 0, and the key is left out
// although the variable is set. With the flag, all four arguments must be there and both numbers
// must parse.
INSTANTIATE_TEST_SUITE_P(
    Launches, SubWindowArguments,
    ::testing::Values(
        ArgsCase { "MainWindowWithoutArguments", {}, true, true, 0, std::nullopt, std::nullopt },
        ArgsCase { "MainWindowWithOtherArguments", { "--clear-preferences" }, true, true, 0, std::nullopt, std::nullopt },
        ArgsCase { "Secondary", { "--client-window-standalone", "2", "5000", "-" }, true, true, 2, 5000, kKey },
        ArgsCase { "SecondaryWithoutKey", { "--client-window-standalone", "2", "5000", "-" }, false, true, 2, 5000,
                   QString() },
        ArgsCase { "OnlyThreeArguments", { "--client-window-standalone", "2", "5000" }, true, false, 0, std::nullopt,
                   std::nullopt },
        ArgsCase { "WindowIdNotANumber", { "--client-window-standalone", "two", "5000", "-" }, true, false, 0,
                   std::nullopt, std::nullopt },
        ArgsCase { "PortNotANumber", { "--client-window-standalone", "2", "port", "-" }, true, false, 0, std::nullopt,
                   std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubWindowLaunch, ReadingTheArgumentsRemovesTheKeyFromTheEnvironment)
{
    // readSubWindowArgs is given no environment, so the variable has to be set in the real one.
    qputenv("CIRRODESK_IPC_KEY", kKey.toLatin1());
    const std::optional<SubWindowArgs> parsed
        = readSubWindowArgs({ "--client-window-standalone", "3", "5000", "-" });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->authKey, kKey);
    EXPECT_FALSE(qEnvironmentVariableIsSet("CIRRODESK_IPC_KEY"));
    // A fresh snapshot is checked too, since that is what a child process would be handed.
    EXPECT_FALSE(QProcessEnvironment::systemEnvironment().contains("CIRRODESK_IPC_KEY"));
}

} // namespace
