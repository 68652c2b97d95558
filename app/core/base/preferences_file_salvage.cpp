#include "base/preferences_file_salvage.h"

#include <QStringDecoder>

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
            keep = !sectionDamaged && !endsInContinuation(trimmed);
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
        salvage.damaged = true;
        salvage.lostUnnamedEntries = true;
        lose(partial, true);
    }
    salvage.text = salvage.damaged ? kept : bytes;
    return salvage;
}

} // namespace cirrodesk
