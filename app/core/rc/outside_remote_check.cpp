/*
 * Sorts an fs text into one that may go to rclone as it stands and one that must be refused, and
 * words the refusal. refusedOutsideEndpoint joins remote and path first, refusedOutsideFs
 * classifies the joined text and collects its option names, and outsideFsRefusalText turns that
 * record into the message. The scanning helpers hand each other positions in the same trimmed
 * text, so an index from one is valid only for that text. The form alone causes a refusal; the
 * option names only add detail to the message.
 */
#include "rc/outside_remote_check.h"

#include "rc/rc_client_context.h"
#include "rc/rclone_path.h"

#include <QSet>

namespace cirrodesk {

namespace {

// Applied to the name and to each option separately, so long input cannot swell the message.
constexpr qsizetype kOutsideNameShown = 40;

// The option names written after the remote's or backend's name, as rclone
// reads them: ",key=value" pairs whose value may be quoted with ' or " (a
// doubled quote stands for itself), up to the first ":" outside quotes; a
// "{...}" suffix is skipped.
QStringList outsideFsOptionNames(const QString& text, qsizetype pos)
{
    // For a,b="x:y",c: with pos 1 the result is b and c: the colon inside the quotes is stepped
    // over with the value, and the last colon ends the scan. Every branch moves pos forward, so
    // the loop ends on malformed text too.
    QStringList names;
    const qsizetype size = text.size();
    while (pos < size && text.at(pos) != u':') {
        const QChar c = text.at(pos);
        if (c == u'{') {
            const qsizetype close = text.indexOf(u'}', pos);
            // A brace that is not closed takes the rest of the text with it; the names found so
            // far are still returned.
            pos = close < 0 ? size : close + 1;
            continue;
        }
        if (c != u',') {
            ++pos;
            continue;
        }
        ++pos;
        const qsizetype keyStart = pos;
        while (pos < size && text.at(pos) != u'=' && text.at(pos) != u',' && text.at(pos) != u':')
            ++pos;
        const QString key = text.mid(keyStart, pos - keyStart).trimmed();
        if (!key.isEmpty())
            names.append(key);
        // A key without a value is already recorded here. pos stays on the "," or ":" so that the
        // outer loop sees it: ",a,b:" gives a and b.
        if (pos >= size || text.at(pos) != u'=')
            continue;
        ++pos;
        if (pos < size && (text.at(pos) == u'"' || text.at(pos) == u'\'')) {
            const QChar quote = text.at(pos);
            ++pos;
            while (pos < size) {
                if (text.at(pos) == quote) {
                    // Without this look ahead, 'x'',y' would end at the second quote and y' would
                    // count as an option name.
                    if (pos + 1 < size && text.at(pos + 1) == quote) {
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                ++pos;
            }
        }
        // Skips an unquoted value, or whatever follows a closing quote.
        while (pos < size && text.at(pos) != u',' && text.at(pos) != u':')
            ++pos;
    }
    return names;
}

// The option's name as rclone matches it: lower case, "-" read as "_".
QString outsideOptionKey(const QString& name)
{
    // "Key-File" becomes "key_file". The option predicates compare exact lower-case text with
    // underscores, so names must pass through here first.
    QString key = name.trimmed().toLower();
    key.replace(u'-', u'_');
    return key;
}

bool optionReadsAnotherConfiguration(const QString& key)
{
    return key == QLatin1String("config") || key.endsWith(QLatin1String("_config"));
}

QStringList outsideRiskyOptions(const QStringList& names)
{
    QStringList risky;
    for (const QString& name : names) {
        // The normalised key is stored, so "Key-File" and "key_file" in one text are listed once,
        // at the place of the first.
        const QString key = outsideOptionKey(name);
        if ((optionRunsProgram(key) || optionReadsLocalFile(key) || optionReadsAnotherConfiguration(key))
            && !risky.contains(key))
            risky.append(key);
    }
    return risky;
}

// Gives the size of the text when no delimiter follows. The result both ends the name and starts
// the option scan.
qsizetype outsideNameEnd(const QString& text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text.at(end) != u',' && text.at(end) != u':' && text.at(end) != u'{')
        ++end;
    return end;
}

QString outsideRiskText(const QString& key)
{
    if (optionRunsProgram(key))
        return key + QStringLiteral(" would run a program");
    if (optionReadsAnotherConfiguration(key))
        return key + QStringLiteral(" would read another configuration");
    return key + QStringLiteral(" would read a file of this computer");
}

} // namespace

bool optionRunsProgram(const QString& optionName)
{
    return optionName.endsWith(QLatin1String("_command")) || optionName == QLatin1String("ssh");
}

bool optionReadsLocalFile(const QString& optionName)
{
    static const QSet<QString> paths { QStringLiteral("client_cert"), QStringLiteral("client_key"),
                                       QStringLiteral("ca_cert"), QStringLiteral("key_file") };
    return optionName.endsWith(QLatin1String("_file")) || paths.contains(optionName);
}

std::optional<OutsideFsRefusal> refusedOutsideFs(const QString& fs)
{
    const QString text = fs.trimmed();
    // A leading "/" must be settled before the colon tests: "/a,b:c" would otherwise look like a
    // remote with options.
    if (text.isEmpty() || text.startsWith(u'/') || hasWindowsDrivePrefix(text))
        return std::nullopt;
    if (text.startsWith(u':')) {
        // A backend of its own needs the ":" that ends its name and options;
        // ":x" or ":{{step.path}}" alone names none.
        if (text.indexOf(u':', 1) < 0)
            return std::nullopt;
        // In ":webdav,url=x:" the end is 7, so the name is the six characters from 1 and the scan
        // starts at the comma. ":local:/x" is refused as well, with no risky options.
        const qsizetype end = outsideNameEnd(text, 1);
        return OutsideFsRefusal { OutsideFsRefusal::Form::onTheFlyBackend, text.mid(1, end - 1),
                                  outsideRiskyOptions(outsideFsOptionNames(text, end)) };
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    // Only the part before the first colon counts, so the comma in "name:a,b" belongs to the path
    // and passes. A first colon inside a quoted value does no harm to the test, since the comma
    // before that option is already in the head.
    const QString head = text.left(colon);
    // Options follow a "," (a "=" alone makes no option: rclone refuses the
    // name); a "{...}" suffix names another remote's settings.
    if (!head.contains(u',') && !head.contains(u'{'))
        return std::nullopt;
    const qsizetype end = outsideNameEnd(text, 0);
    return OutsideFsRefusal { OutsideFsRefusal::Form::connectionString, text.left(end),
                              outsideRiskyOptions(outsideFsOptionNames(text, end)) };
}

QString outsideFsRefusalText(const QString& field, const OutsideFsRefusal& refusal)
{
    const QString name = refusal.name.left(kOutsideNameShown);
    QString text = QLatin1Char('"') + field + QLatin1Char('"');
    if (refusal.form == OutsideFsRefusal::Form::onTheFlyBackend)
        text += QStringLiteral(" names an on-the-fly backend (:") + name + QStringLiteral("), which is not allowed here");
    else
        text += QStringLiteral(" gives the remote ") + name + QStringLiteral(" options of its own, which is not allowed here");
    QStringList risks;
    for (const QString& option : refusal.riskyOptions)
        risks.append(outsideRiskText(option.left(kOutsideNameShown)));
    if (!risks.isEmpty())
        text += QStringLiteral(": ") + risks.join(QStringLiteral(", "));
    return text;
}

std::optional<QString> refusedOutsideEndpoint(const QString& remoteField, const QString& remote,
                                              const QString& pathField, const QString& path)
{
    return refusedOutsideEndpoint(remoteField, remote, pathField, path, selectedDaemonIsWindows());
}

std::optional<QString> refusedOutsideEndpoint(const QString& remoteField, const QString& remote,
                                              const QString& pathField, const QString& path, bool windowsHost)
{
    if (remote.isEmpty() && path.isEmpty())
        return std::nullopt;
    // The joined text is checked, not the two parts, because a path with an empty remote can name
    // a backend by itself.
    const std::optional<OutsideFsRefusal> refusal = refusedOutsideFs(makeFsString(remote, path, windowsHost).first);
    if (!refusal)
        return std::nullopt;
    // A remote of blanks alone counts as empty here, so the message points at the path field.
    return outsideFsRefusalText(remote.trimmed().isEmpty() ? pathField : remoteField, *refusal);
}

} // namespace cirrodesk
