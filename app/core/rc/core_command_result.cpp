/*
 * Searches the mixed log and JSON output of a command run for its answer and turns a reported
 * failure into one readable line. A brace scanner cuts out the top-level objects, of which only
 * those that may name the command are decoded as answers. The text ahead of the failing answer is
 * then searched in stages for the best explanation. Independent of that, the last function removes
 * output and server flags from a word list.
 */
#include "rc/core_command_result.h"
#include "rc/rc_error_text.h"
#include "rc/rc_reply.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

// Counts braces and ignores those inside strings: the text x {"a":"}"} {b} yields {"a":"}"} and
// then {b}. An object that is never closed is not visited. The views point into text and are valid
// only as long as it lives.
void forEachJsonObjectText(QStringView text, const std::function<void(QStringView)>& visit)
{
    int depth = 0;
    qsizetype start = -1;
    bool inString = false;
    bool escape = false;
    const QChar* const data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escape)
                escape = false;
            else if (c == u'\\')
                escape = true;
            else if (c == u'"' || c == u'\n' || c == u'\r')
                inString = false;
            continue;
        }
        if (c == u'"') {
            // A quote outside an object is plain log text. Taken as the start of a string, an
            // unpaired one would hide an object that follows on the same line.
            if (depth > 0)
                inString = true;
        } else if (c == u'{') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == u'}' && depth > 0) {
            // A closing brace at depth 0 does not get here, so stray ones in log text are ignored
            // and the count cannot become negative.
            --depth;
            if (depth == 0)
                visit(text.sliced(start, i - start + 1));
        }
    }
}

QStringList extractJsonStrings(const QString& text)
{
    QStringList out;
    forEachJsonObjectText(text, [&out](QStringView object) { out.append(object.toString()); });
    return out;
}

namespace {

std::optional<Json> decode(const QString& text)
{
    return readOutsideJson(text, kDaemonAnswerJsonLimits);
}

} // namespace

// Takes the first core/command object that carries an error and looks for the reason ahead of it:
// a line starting with "Error:", then a JSON message of level critical or error, then the last
// plain line. With none of these, the error "exit status 1" becomes "rclone exit status 1".
std::optional<QString> coreCommandFailure(const QString& output)
{
    // Only an object that names the command can be its answer: one whose
    // text has neither the word nor a \u escape (which could spell it) is not
    // decoded. A long log without either is passed over in one scan.
    const auto mayNameTheCommand = [](const QString& text) {
        return text.contains(QLatin1String("command")) || text.contains(QLatin1String("\\u"));
    };
    if (!mayNameTheCommand(output))
        return std::nullopt;
    const QStringList objects = extractJsonStrings(output);
    QString found;
    std::optional<QString> error;
    for (const QString& text : objects) {
        if (!mayNameTheCommand(text))
            continue;
        const std::optional<Json> value = decode(text);
        // Reading path as a JSON value lets a missing or non-text path compare unequal; a typed
        // read would throw on a wrong type.
        if (value && value->is_object() && value->value("path", Json()) == Json("core/command")
            && (error = rcErrorText(*value))) {
            found = text;
            break;
        }
    }
    if (!error)
        return std::nullopt;
    if (*error == QStringLiteral("exit status 9"))
        return std::nullopt;
    // Cuts at the last occurrence, so an identical object earlier in the output stays in the part
    // that is searched.
    const QString before = output.left(output.lastIndexOf(found));
    // The two-character break comes first in the pattern, or each "\r\n" would be split twice and
    // leave an empty line.
    const QStringList lines = before.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines)
        if (line.trimmed().startsWith(QStringLiteral("Error:")))
            return line.trimmed();
    for (const QString& text : extractJsonStrings(before)) {
        const std::optional<Json> value = decode(text);
        if (!value || !value->is_object())
            continue;
        const Json level = value->value("level", Json());
        const Json msg = value->value("msg", Json());
        if ((level == Json("critical") || level == Json("error")) && msg.is_string()) {
            const QString trimmed = QString::fromStdString(msg.get<std::string>()).trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    // Walks backwards to get the line nearest to the failure; lines that begin with a brace are
    // passed over as JSON records.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('{')))
            return line;
    }
    return QStringLiteral("rclone ") + *error;
}

namespace {

// The prefixes end in a hyphen, so "rc" and "rc-addr" match but a longer word that merely starts
// with "rc" does not.
bool describesDaemon(const QString& name)
{
    static const QStringList names { QStringLiteral("verbose"), QStringLiteral("quiet"),
                                     QStringLiteral("use-json-log"), QStringLiteral("syslog"),
                                     QStringLiteral("stats"), QStringLiteral("progress"), QStringLiteral("rc"),
                                     QStringLiteral("dump"), QStringLiteral("error-on-no-transfer") };
    static const QStringList prefixes { QStringLiteral("log-"), QStringLiteral("syslog-"), QStringLiteral("stats-"),
                                        QStringLiteral("progress-"), QStringLiteral("rc-"),
                                        QStringLiteral("metrics-"), QStringLiteral("dump-") };
    if (names.contains(name))
        return true;
    for (const QString& prefix : prefixes)
        if (name.startsWith(prefix))
            return true;
    return false;
}

} // namespace

// The words --log-level DEBUG -vP -vx --transfers=4 become -x --transfers=4.
QStringList coreCommandGlobalFlagArgs(const QStringList& words)
{
    static const QRegularExpression shortCluster(QStringLiteral("^-[A-Za-z]+$"));
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word.startsWith(QStringLiteral("--"))) {
            const QString name = word.mid(2).section(QLatin1Char('='), 0, 0);
            if (describesDaemon(name)) {
                // A dropped flag takes its separate value along; left behind, the value would
                // become a stray argument of the command.
                if (!word.contains(QLatin1Char('=')) && i + 1 < words.size()
                    && !words.at(i + 1).startsWith(QLatin1Char('-')))
                    ++i;
                continue;
            }
            out.append(word);
        } else if (shortCluster.match(word).hasMatch()) {
            // Short flags can be joined in one word, so the letters are removed one by one and the
            // rest is kept. Case matters: P goes, p stays.
            QString letters = word.mid(1);
            letters.remove(QLatin1Char('v'));
            letters.remove(QLatin1Char('q'));
            letters.remove(QLatin1Char('P'));
            if (!letters.isEmpty())
                out.append(QLatin1Char('-') + letters);
        } else {
            out.append(word);
        }
    }
    return out;
}

} // namespace cirrodesk
