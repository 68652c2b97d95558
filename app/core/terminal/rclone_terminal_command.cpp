/*
 * Follows what is typed into a shell and decides which rclone help or subcommand suggestions fit
 * it. TypedCommandLine rebuilds the line from raw input, or gives it up when it cannot.
 * terminalCompletionFor() takes such a line, has rcloneArgsAtCursor() cut out the arguments of its
 * last command, and matches them against a command list. Apart from the tracked line, the
 * functions keep no state but constant tables and patterns.
 */
#include "terminal/rclone_terminal_command.h"

#include <QRegularExpression>

namespace cirrodesk {

void TypedCommandLine::recordInput(const QString& text)
{
    static const QString pasteStart = QStringLiteral("\x1b[200~");
    static const QString pasteEnd = QStringLiteral("\x1b[201~");
    // 12 is the length of both paste markers together, so an empty paste still counts as one.
    if (text.size() >= 12 && text.startsWith(pasteStart) && text.endsWith(pasteEnd)) {
        if (!_line)
            return;
        const QString content = text.mid(pasteStart.size(), text.size() - pasteStart.size() - pasteEnd.size());
        // A line end inside a bracketed paste does not submit the line as a typed one does, so
        // here any control character makes the line undetermined instead of starting a new one.
        for (const char32_t c : content.toUcs4())
            if (c < 32 || c == 127) {
                _line.reset();
                return;
            }
        _line->append(content);
        return;
    }
    for (const char32_t c : text.toUcs4()) {
        // Ctrl-C, line feed, carriage return and Ctrl-U start an empty line, even from the
        // undetermined state; nothing else leaves that state.
        if (c == 3 || c == 10 || c == 13 || c == 21) {
            _line = QString();
        } else if (c == 8 || c == 127) {
            if (_line && !_line->isEmpty()) {
                // Erasing works on code points, so a character stored as a surrogate pair goes
                // whole.
                const QList<uint> points = _line->toUcs4();
                _line = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size() - 1);
            }
        } else if (c < 32) {
            // Tab and escape end up here. For an arrow key sent as escape, "[", "A", the escape
            // drops the line and the two characters after it then find none to join.
            _line.reset();
        } else if (_line) {
            _line->append(QString::fromUcs4(&c, 1));
        }
    }
}

namespace {

// For "ls | rclone ls" the bar is at 3 and the result is 4, leaving the segment " rclone ls". Of
// "&&" the second character counts.
qsizetype terminalLastSeparatorEnd(const QString& line)
{
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        const QChar c = line.at(i);
        if (c == u';' || c == u'|' || c == u'&')
            return i + 1;
    }
    return 0;
}

// Splits at spaces and tabs only. " rclone ls" gives "rclone" from 1 to 7 and "ls" from 8 to 10.
QList<TerminalToken> terminalTokens(const QString& segment)
{
    QList<TerminalToken> tokens;
    qsizetype i = 0;
    while (i < segment.size()) {
        while (i < segment.size() && (segment.at(i) == u' ' || segment.at(i) == u'\t'))
            ++i;
        if (i >= segment.size())
            break;
        const qsizetype start = i;
        while (i < segment.size() && segment.at(i) != u' ' && segment.at(i) != u'\t')
            ++i;
        tokens.append({ segment.mid(start, i - start), start, i });
    }
    return tokens;
}

} // namespace

std::optional<QString> rcloneArgsAtCursor(const QString& line)
{
    const QString segment = line.mid(terminalLastSeparatorEnd(line));
    const QList<TerminalToken> tokens = terminalTokens(segment);
    qsizetype at = -1;
    for (qsizetype i = tokens.size() - 1; i >= 0; --i)
        if (tokens.at(i).text == QLatin1String("rclone") || tokens.at(i).text == QLatin1String("rclone.exe")) {
            at = i;
            break;
        }
    if (at < 0)
        return std::nullopt;
    const TerminalToken& word = tokens.at(at);
    // With no blank after it, the word may still be growing, so there are no arguments yet.
    if (word.end >= segment.size())
        return std::nullopt;
    if (at > 0) {
        const QString& previous = tokens.at(at - 1).text;
        // After an option, "rclone" may be that option's value; after a command such as "cat" it
        // is a path. "sudo rclone " passes both checks.
        if (previous.startsWith(u'-') || shellPathCommands().contains(previous.toLower()))
            return std::nullopt;
    }
    // Starts with the blank that ended the word, which the patterns in terminalCompletionFor()
    // need.
    return segment.mid(word.end);
}

const QList<RcloneCommand>& builtInRcloneCommands()
{
    static const QList<RcloneCommand> commands = [] {
        QList<RcloneCommand> list;
        for (const char* name :
             { "about",     "authorize", "backend",    "cat",      "check",    "cleanup",  "config",   "copy",
               "copyto",    "copyurl",   "cryptcheck", "cryptdecode", "dedupe", "delete",  "deletefile",
               "genautocomplete", "gendocs", "hashsum", "help",    "link",     "listremotes", "ls",    "lsd",
               "lsf",       "lsjson",    "lsl",        "md5sum",   "mkdir",    "mount",    "move",     "moveto",
               "ncdu",      "obscure",   "purge",      "rc",       "rcat",     "rclcat",   "rmdir",    "rmdirs",
               "selfupdate", "serve",    "settier",    "sha1sum",  "size",     "sync",     "test",     "touch",
               "tree",      "version" })
            list.append({ QString::fromLatin1(name), QString() });
        return list;
    }();
    return commands;
}

const QStringList& shellPathCommands()
{
    // The first literal must keep its trailing space, or "nano" and "open" would fuse into one
    // name. Names stay in lower case because the lookup lowers the typed word.
    static const QStringList names = QStringLiteral(
        "cat cd chmod chown code cp df du echo emacs file find head install less ll ln ls man mkdir more mv nano "
        "open printf pushd rm rmdir rsync scp source stat subl tail tar touch tree type unzip vi vim whereis which zip")
                                         .split(u' ');
    return names;
}

TerminalCompletion terminalCompletionFor(const std::optional<QString>& typedLine,
                                         const QList<RcloneCommand>& commands)
{
    // A blank after the subcommand tells the two patterns apart: "rclone ls " can only ask for
    // help, "rclone ls" only for suggestions, and "rclone ls remote:" matches neither.
    static const QRegularExpression wholeWord(QStringLiteral("^rclone\\s+([a-zA-Z0-9]+)\\s+$"));
    static const QRegularExpression partialWord(QStringLiteral("^rclone\\s+([a-zA-Z0-9]*)$"));
    TerminalCompletion result;
    if (!typedLine)
        return result;
    const std::optional<QString> arguments = rcloneArgsAtCursor(*typedLine);
    if (!arguments)
        return result;
    // Putting the name back lets "rclone.exe" go through the same patterns.
    const QString command = QStringLiteral("rclone") + *arguments;
    if (const QRegularExpressionMatch match = wholeWord.match(command); match.hasMatch()) {
        const QString word = match.captured(1);
        for (const RcloneCommand& entry : commands)
            if (entry.name == word) {
                result.kind = TerminalCompletion::Kind::help;
                result.word = word;
                return result;
            }
    }
    if (const QRegularExpressionMatch match = partialWord.match(command); match.hasMatch()) {
        // The word is empty for "rclone ", and every command then matches.
        const QString word = match.captured(1);
        QList<RcloneCommand> suggestions;
        for (const RcloneCommand& entry : commands)
            if (entry.name.startsWith(word))
                suggestions.append(entry);
        // A finished word with no longer relatives suggests nothing: with the built-in list
        // "about" gives none, while "copy" still offers "copyto" and "copyurl" beside itself.
        if (!suggestions.isEmpty() && !(suggestions.size() == 1 && suggestions.first().name == word)) {
            result.kind = TerminalCompletion::Kind::suggestions;
            result.word = word;
            result.suggestions = suggestions;
        }
    }
    return result;
}

} // namespace cirrodesk
