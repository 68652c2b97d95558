#include "base/preferences_file_salvage.h"

#include <QStringDecoder>

#include <cctype>
#include <optional>

namespace cirrodesk {

namespace {

// The line as text, when it is strict UTF-8 without control characters
// other than tabs.
std::optional<QString> cleanPreferenceLine(const QByteArray& line)
{
    for (const char byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value < 0x20 && value != '\t') || value == 0x7f)
            return std::nullopt;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The key of an entry line left out, when its line still shows it: the text
// before "=", or the whole line of one cut short before its "=". Empty when
// the line shows no key that can be read (garbage is no key).
QString lostKeyOfLine(const QByteArray& line, const QString& section, bool cutShort)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 && !cutShort)
        return QString();
    const QByteArray key = (equals >= 0 ? line.left(equals) : line).trimmed();
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('['))
        return QString();
    for (const char byte : key) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value > 0x7e || byte == '[' || byte == ']')
            return QString();
    }
    return section + QString::fromLatin1(key);
}

bool endsInContinuation(const QString& line)
{
    qsizetype backslashes = 0;
    for (qsizetype i = line.size() - 1; i >= 0 && line[i] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// Whether an entry's value, read as the INI reading reads it, holds a value
// of a serialised type ("@Variant(...)", "@ByteArray(...)", "@DateTime(...)"
// and the like, also when escapes spell the "@"): the store writes only
// text, where a leading "@" comes doubled, so such a value is not its own,
// and reading it may ask for any amount of memory. Each element of a
// comma list is looked at; only the first two characters of each matter.
bool holdsSerialisedValue(const QString& value)
{
    QString start;
    bool quoted = false;
    bool checked = false;
    const auto produce = [&](QChar c) {
        if (checked)
            return false;
        start += c;
        if (start.size() < 2)
            return false;
        checked = true;
        return start.at(0) == u'@' && start.at(1) != u'@';
    };
    const auto endElement = [&] {
        const bool typed = !checked && start == QLatin1String("@");
        start.clear();
        checked = false;
        return typed;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (c == u',' && !quoted) {
            if (endElement())
                return true;
            continue;
        }
        if ((c == u' ' || c == u'\t') && start.isEmpty() && !quoted)
            continue;
        if (c != u'\\' || i + 1 >= value.size()) {
            if (produce(c))
                return true;
            continue;
        }
        const QChar next = value.at(++i);
        uint code = 0;
        if (next == u'x' || next == u'X') {
            // As the INI reading does: every hex digit that follows.
            while (i + 1 < value.size() && isxdigit(value.at(i + 1).toLatin1()))
                code = code * 16 + uint(QString(value.at(++i)).toUInt(nullptr, 16));
        } else if (next >= u'0' && next <= u'7') {
            code = uint(next.unicode() - u'0');
            while (i + 1 < value.size() && value.at(i + 1) >= u'0' && value.at(i + 1) <= u'7')
                code = code * 8 + uint(value.at(++i).unicode() - u'0');
        } else {
            code = next.unicode();
        }
        if (produce(QChar(char16_t(code & 0xffff))))
            return true;
    }
    return endElement();
}

} // namespace

PreferencesFileSalvage salvagePreferencesFile(const QByteArray& bytes)
{
    PreferencesFileSalvage salvage;
    QList<QByteArray> lines = bytes.split('\n');
    // The piece after the last line end: empty for a whole file.
    const QByteArray partial = lines.takeLast();

    // Entries below a damaged section header belong to a section whose name
    // is not known for sure: they are left out with it (and named after what
    // is left of it).
    QString section;
    bool sectionDamaged = false;
    QByteArray kept;
    const auto lose = [&](const QByteArray& line, bool cutShort = false) {
        if (const QString key = lostKeyOfLine(line, section, cutShort); !key.isEmpty())
            salvage.lostKeys.append(key);
        else
            salvage.lostUnnamedEntries = true;
    };
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index];
        if (line.endsWith('\r'))
            line.chop(1);
        // An editor's byte order mark before the first line: the store's
        // reading takes it for part of the line, so it is left out.
        if (index == 0 && line.startsWith("\xEF\xBB\xBF")) {
            line.remove(0, 3);
            salvage.damaged = true;
        }
        const std::optional<QString> text = cleanPreferenceLine(line);
        const QString trimmed = text ? text->trimmed() : QString();
        bool keep = false;
        if (!text) {
            lose(line);
        } else if (trimmed.isEmpty() || trimmed.startsWith(u';')) {
            keep = true;
        } else if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            sectionDamaged = close < 0;
            salvage.lostUnnamedEntries = salvage.lostUnnamedEntries || sectionDamaged;
            const QString name = (sectionDamaged ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
            section = name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0 ? QString() : name + u'/';
            keep = !sectionDamaged;
        } else if (trimmed.indexOf(u'=') > 0) {
            keep = !sectionDamaged && !endsInContinuation(trimmed)
                && !holdsSerialisedValue(trimmed.mid(trimmed.indexOf(u'=') + 1).trimmed());
            if (!keep)
                lose(line);
        } else {
            // Neither entry, comment nor header: an entry may have lost its "=".
            salvage.lostUnnamedEntries = true;
        }
        if (keep) {
            kept += line;
            kept += '\n';
        } else {
            salvage.damaged = true;
        }
    }
    if (!partial.trimmed().isEmpty()) {
        // Only a file that reads as the store wrote it up to its end was cut
        // short: its kept entries are the first ones it held. A file damaged
        // on its way there may have lost entries anywhere.
        salvage.cutShort = !salvage.damaged;
        if (salvage.cutShort && !lostKeyOfLine(partial, section, true).isEmpty()) {
            const qsizetype equals = partial.indexOf('=');
            salvage.cutEntryKey = (equals >= 0 ? partial.left(equals) : partial).trimmed();
        }
        salvage.damaged = true;
        salvage.lostUnnamedEntries = true;
        lose(partial, true);
    }
    salvage.text = salvage.damaged ? kept : bytes;
    return salvage;
}

} // namespace cirrodesk
