#pragma once

#include "rc/api_info.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// The line typed in the terminal since the last line end, kept from the input
// that passes to the shell. The shell's own line editor is invisible here, so
// once the line can no longer be followed (cursor keys, the shell's own
// completion, control characters) it is undetermined until the next line end,
// Ctrl-C or Ctrl-U.
class TypedCommandLine {
public:
    // Applies one piece of input on its way to the shell.
    void recordInput(const QString& text);

    // The line, none while undetermined.
    const std::optional<QString>& line() const { return _line; }

private:
    std::optional<QString> _line = QString();
};

// One word of a command line: its text and its offsets within the segment
// (end one past its last character).
struct TerminalToken {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

// The arguments of the rclone command that line ends in (the rest of the
// last command after the word "rclone", leading blanks included), or none
// when the last command is no rclone command being typed.
std::optional<QString> rcloneArgsAtCursor(const QString& line);

// The subcommands known before rclone's own "help" has answered, descriptions
// empty.
const QList<RcloneCommand>& builtInRcloneCommands();
// The shell commands that take paths: "rclone" after one of them is a path.
const QStringList& shellPathCommands();

// What the completion check decides for a typed line over a command list.
struct TerminalCompletion {
    enum class Kind { none, suggestions, help };
    Kind kind = Kind::none;
    // help: the subcommand; suggestions: the partial word.
    QString word;
    QList<RcloneCommand> suggestions;
};
TerminalCompletion terminalCompletionFor(const std::optional<QString>& typedLine,
                                         const QList<RcloneCommand>& commands);

} // namespace cirrodesk
