// The terminal's record of the typed line, the rclone arguments found in it
// and what the completion pop-up offers for it.
#include "terminal/rclone_terminal_command.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Reduces commands to their names in the given order, so that the completion cases can compare
// suggestions with a plain list of strings. An empty list stays empty, which is what the cases of
// kind none and help expect.
QStringList commandNames(const QList<RcloneCommand>& commands)
{
    QStringList names;
    for (const RcloneCommand& command : commands)
        names.append(command.name);
    return names;
}

// Joined with the rest of a sequence in the cases: followed by "[D" it is the left arrow key,
// while "[200~" and "[201~" open and close a bracketed paste.
const QString kEsc = QStringLiteral("\x1b");

} // namespace

// Every case starts with a fresh TypedCommandLine and looks at the line only after the last piece,
// so a case pins the end state and not the steps between.
TEST(TypedCommandLineTest, FollowsInputPiecesAndGivesUpOnWhatItCannotFollow)
{
    struct Case {
        const char* name;
        QStringList pieces;
        // No value means the line can no longer be told from the input, while an empty string
        // means it is known to be empty. Qt compares a null and an empty QString as equal, so
        // QString() matches either.
        std::optional<QString> expected;
    };
    // The same line break counts differently by its framing: "ab\ncd" as plain input clears at the
    // break and leaves "cd", but a break inside a bracketed paste makes the line undetermined.
    const QList<Case> cases {
        { "plain typing", { "r", "c", "lone co" }, QStringLiteral("rclone co") },
        { "backspace removes one code point", { "rclone co", "\x7f" }, QStringLiteral("rclone c") },
        { "backspace 8 too", { "ab", "\b" }, QStringLiteral("a") },
        { "backspace on empty", { "\x7f" }, QString() },
        { "backspace on a surrogate pair", { QStringLiteral("a\U0001F600"), "\x7f" }, QStringLiteral("a") },
        { "enter clears", { "ls -l", "\r", "rclone" }, QStringLiteral("rclone") },
        { "line feed clears", { "ls\n" }, QString() },
        { "ctrl-c clears", { "abc\x03" }, QString() },
        { "ctrl-u clears an undetermined line", { "ab\t", "\x15", "x" }, QStringLiteral("x") },
        { "tab makes undetermined", { "rclone co", "\t" }, std::nullopt },
        { "left arrow makes undetermined", { "rclone", kEsc + "[D", "x" }, std::nullopt },
        { "undetermined stays until a line end", { "\t", "\x7f", "abc" }, std::nullopt },
        { "bracketed paste appends its content", { "rclone ", kEsc + "[200~copy " + kEsc + "[201~" },
          QStringLiteral("rclone copy ") },
        { "pasted line break", { "rclone ", kEsc + "[200~a\nb" + kEsc + "[201~" }, std::nullopt },
        { "paste into undetermined", { "\t", kEsc + "[200~abc" + kEsc + "[201~" }, std::nullopt },
        { "unframed paste is typed", { "ab\ncd" }, QStringLiteral("cd") },
    };
    for (const Case& c : cases) {
        TypedCommandLine line;
        // The pieces go in one call at a time because the state has to carry over: "ab" with a tab
        // loses the line, ctrl-u makes it known and empty again, and "x" then gives "x".
        for (const QString& piece : c.pieces)
            line.recordInput(piece);
        EXPECT_EQ(line.line(), c.expected) << c.name;
    }
}

// The expected text keeps the white space after the command word, so "rclone ls" gives " ls".
// Without any white space there are no arguments yet, and "rclone" alone gives no value.
TEST(RcloneArgsAtCursorTest, FindsTheArgumentsOfTheLastRcloneCommand)
{
    struct Case {
        QString line;
        std::optional<QString> expected;
    };
    // The word counts only where a command can stand: after a pipe, "&&" or sudo, but not as an
    // argument of cd, which or ls. With "rclone copy rclone " the later word wins and leaves " ",
    // and a ";" after the arguments ends them.
    const QList<Case> cases {
        { "rclone", std::nullopt },
        { "rclone ", QStringLiteral(" ") },
        { "rclone ls", QStringLiteral(" ls") },
        { "echo x | rclone ls", QStringLiteral(" ls") },
        { "sudo rclone m", QStringLiteral(" m") },
        { "cd rclone", std::nullopt },
        { "which rclone", std::nullopt },
        { "which rclone ", std::nullopt },
        { "WHICH rclone x", std::nullopt },
        { "ls -l rclone", std::nullopt },
        { "ls -l rclone x", std::nullopt },
        { "rclone copy a b; ls", std::nullopt },
        { "true && rclone.exe  sy", QStringLiteral("  sy") },
        { "rclone copy rclone ", QStringLiteral(" ") },
        { "myrclone ls", std::nullopt },
        { "", std::nullopt },
        { "rclone\tls", QStringLiteral("\tls") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rcloneArgsAtCursor(c.line), c.expected) << c.line.toStdString();
}

TEST(TerminalCompletionTest, OffersSubcommandsOrTheirHelpForTheTypedLine)
{
    const QList<RcloneCommand>& builtIn = builtInRcloneCommands();
    // Both counts are pinned, so adding or removing a command in either list means changing the
    // number here too.
    ASSERT_EQ(builtIn.size(), 49);
    ASSERT_EQ(shellPathCommands().size(), 44);
    using Kind = TerminalCompletion::Kind;
    struct Case {
        std::optional<QString> line;
        Kind kind;
        QString word;
        QStringList suggestions;
    };
    // A prefix offers the names that start with it, in lower case only. A complete name offers
    // nothing if no longer one shares it ("lsjson"), but "ls" is still offered beside "lsd" and
    // the others. A space after a known name switches to its help, and a further letter ends that.
    const QList<Case> cases {
        { QStringLiteral("rclone"), Kind::none, {}, {} },
        { QStringLiteral("rclone "), Kind::suggestions, QString(), commandNames(builtIn) },
        { QStringLiteral("rclone cop"), Kind::suggestions, "cop", { "copy", "copyto", "copyurl" } },
        { QStringLiteral("rclone lsjson"), Kind::none, {}, {} },
        { QStringLiteral("rclone copy "), Kind::help, "copy", {} },
        { QStringLiteral("rclone copy s"), Kind::none, {}, {} },
        { QStringLiteral("rclone nosuch "), Kind::none, {}, {} },
        { QStringLiteral("rclone Cop"), Kind::none, {}, {} },
        { QStringLiteral("echo x | rclone ls"), Kind::suggestions, "ls", { "ls", "lsd", "lsf", "lsjson", "lsl" } },
        { QStringLiteral("sudo rclone m"), Kind::suggestions, "m", { "md5sum", "mkdir", "mount", "move", "moveto" } },
        { QStringLiteral("which rclone"), Kind::none, {}, {} },
        { QStringLiteral("rclone c"), Kind::suggestions, "c",
          { "cat", "check", "cleanup", "config", "copy", "copyto", "copyurl", "cryptcheck", "cryptdecode" } },
        { std::nullopt, Kind::none, {}, {} },
    };
    for (const Case& c : cases) {
        const TerminalCompletion completion = terminalCompletionFor(c.line, builtIn);
        const std::string name = c.line.value_or(QStringLiteral("<undetermined>")).toStdString();
        EXPECT_EQ(completion.kind, c.kind) << name;
        // The word is compared only where something is offered. The suggestions are compared in
        // every case, so they have to be empty for none and for help.
        if (c.kind != Kind::none) {
            EXPECT_EQ(completion.word, c.word) << name;
        }
        EXPECT_EQ(commandNames(completion.suggestions), c.suggestions) << name;
    }
}
