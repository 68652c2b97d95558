/*
 * Checks the desktop entry that starts the program at login and the quoting of its Exec value. The
 * entry tests create a TempEnvironment first, because the entry lies under its configHome, then
 * switch the entry on or off and read the file back. The quoting tests call execValue alone, once
 * against a table of exact strings and once through /bin/sh, which must give back the original
 * path.
 */
#include "platform/linux_platform.h"
#include "platform/xdg_autostart.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// A file that cannot be opened reads as an empty string, which then fails the caller's checks on
// the text.
QString readAutostartFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt)
{
    test::TempEnvironment environment;
    LinuxPlatform platform;
    const QString entry = environment.configHome() + QStringLiteral("/autostart/cirrodesk.desktop");

    EXPECT_FALSE(platform.launchAtLoginIsEnabled());
    ASSERT_TRUE(platform.setLaunchAtLoginEnabled(true, QStringLiteral("/opt/cirrodesk/bin/cirrodesk")));
    EXPECT_EQ(XdgAutostart::entryPath(), entry);
    ASSERT_TRUE(QFileInfo::exists(entry));
    const QString text = readAutostartFile(entry);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The newlines on both sides pin a whole line: a key that merely ends in "Exec", or a quoted
    // path, would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/opt/cirrodesk/bin/cirrodesk\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(platform.launchAtLoginIsEnabled());

    // Enabling twice keeps one valid entry.
    ASSERT_TRUE(platform.setLaunchAtLoginEnabled(true, QStringLiteral("/opt/cirrodesk/bin/cirrodesk")));
    EXPECT_TRUE(platform.launchAtLoginIsEnabled());

    ASSERT_TRUE(platform.setLaunchAtLoginEnabled(false, {}));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(platform.launchAtLoginIsEnabled());
    EXPECT_TRUE(platform.setLaunchAtLoginEnabled(false, {})) << "removing a missing entry is no error";
}

TEST(XdgAutostart, EntrySwitchedOffByTheDesktopCountsAsDisabled)
{
    test::TempEnvironment environment;
    ASSERT_TRUE(XdgAutostart::setEnabled(true, QStringLiteral("/usr/bin/cirrodesk")));
    QFile file(XdgAutostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The entry still exists with its Exec line, so isEnabled has to read the contents and not
    // just look for the file.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(XdgAutostart::isEnabled());
}

TEST(XdgAutostart, RelativeExecutableBecomesAbsolute)
{
    test::TempEnvironment environment;
    ASSERT_TRUE(XdgAutostart::setEnabled(true, QStringLiteral("bin/cirrodesk")));
    const QString text = readAutostartFile(XdgAutostart::entryPath());
    // 5 is the length of "Exec=". Without that key indexOf gives -1 and start is 4, the "k" of
    // "[Desktop Entry]", so the check still fails.
    const qsizetype start = text.indexOf(QStringLiteral("Exec=")) + 5;
    EXPECT_EQ(text.mid(start, 1), QStringLiteral("/"));
}

struct QuotingCase {
    const char* path;
    const char* exec;
};

class ExecQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ExecQuoting, QuotesAndEscapesPerDesktopEntryRules)
{
    EXPECT_EQ(XdgAutostart::execValue({ QString::fromUtf8(GetParam().path) }).toStdString(),
              std::string(GetParam().exec));
}

// Two layers of escaping add up. Inside the quotes "$" becomes \$, and the string level doubles
// that backslash to \\$; a single backslash becomes two and then four. A percent sign is doubled
// but needs no quotes, while a space needs quotes only.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(QuotingCase { "/usr/bin/cirrodesk", "/usr/bin/cirrodesk" },
                      QuotingCase { "/home/a b/cirrodesk", "\"/home/a b/cirrodesk\"" },
                      QuotingCase { "/home/$x/`y`/cirrodesk", "\"/home/\\\\$x/\\\\`y\\\\`/cirrodesk\"" },
                      QuotingCase { "/home/q\"uote/cirrodesk", "\"/home/q\\\\\"uote/cirrodesk\"" },
                      QuotingCase { "/home/back\\slash/c", "\"/home/back\\\\\\\\slash/c\"" },
                      QuotingCase { "/home/100%/c", "/home/100%%/c" },
                      QuotingCase { "/home/é ü/c", "\"/home/é ü/c\"" }));

// The quoted Exec value, unescaped as a desktop launcher does, gives back the
// exact path: checked with the shell's own parser after string unescaping.
TEST(XdgAutostart, ExecValueRoundTripsThroughAShellParser)
{
    const QString path = QStringLiteral("/tmp/we ird/$HOME/`id`/a\"b\\c/it's/cirrodesk");
    QString value = XdgAutostart::execValue({ path });
    // Undo the string-level escapes (\\ -> \, %% -> %): what the launcher tokenises.
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\")).replace(QStringLiteral("%%"), QStringLiteral("%"));
    QProcess shell;
    // The value goes into the script as it is, so the shell does the unquoting. Were it split at
    // the space, printf would join the pieces to "/tmp/weird" and the comparison would fail.
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("printf '%s' ") + value });
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), path);
}

} // namespace
