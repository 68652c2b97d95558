#include "rc/rclone_flags.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QHash<QChar, QString>& shortFlagTable()
{
    static const QHash<QChar, QString> table {
        { QLatin1Char('c'), QStringLiteral("checksum") },      { QLatin1Char('I'), QStringLiteral("ignore-times") },
        { QLatin1Char('n'), QStringLiteral("dry-run") },       { QLatin1Char('i'), QStringLiteral("interactive") },
        { QLatin1Char('l'), QStringLiteral("links") },         { QLatin1Char('u'), QStringLiteral("update") },
        { QLatin1Char('P'), QStringLiteral("progress") },      { QLatin1Char('M'), QStringLiteral("metadata") },
        { QLatin1Char('f'), QStringLiteral("filter") },        { QLatin1Char('v'), QStringLiteral("verbose") },
        { QLatin1Char('q'), QStringLiteral("quiet") },         { QLatin1Char('x'), QStringLiteral("one-file-system") },
        { QLatin1Char('L'), QStringLiteral("copy-links") },
    };
    return table;
}

struct VfsFlag {
    const char* field;
    enum Kind { VfsBoolean, VfsValue, VfsInteger, MountValue } kind;
};

const QHash<QString, VfsFlag>& vfsFlagTable()
{
    static const QHash<QString, VfsFlag> table {
        { QStringLiteral("vfs-case-insensitive"), { "CaseInsensitive", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-block-norm-dupes"), { "BlockNormDupes", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-fast-fingerprint"), { "FastFingerprint", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-used-is-size"), { "UsedIsSize", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-refresh"), { "Refresh", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-links"), { "Links", VfsFlag::VfsBoolean } },
        { QStringLiteral("no-checksum"), { "NoChecksum", VfsFlag::VfsBoolean } },
        { QStringLiteral("no-modtime"), { "NoModTime", VfsFlag::VfsBoolean } },
        { QStringLiteral("no-seek"), { "NoSeek", VfsFlag::VfsBoolean } },
        { QStringLiteral("read-only"), { "ReadOnly", VfsFlag::VfsBoolean } },
        { QStringLiteral("vfs-cache-mode"), { "CacheMode", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-cache-max-age"), { "CacheMaxAge", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-cache-max-size"), { "CacheMaxSize", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-cache-min-free-space"), { "CacheMinFreeSpace", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-cache-poll-interval"), { "CachePollInterval", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-handle-caching"), { "HandleCaching", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-read-ahead"), { "ReadAhead", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-read-wait"), { "ReadWait", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-write-back"), { "WriteBack", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-write-wait"), { "WriteWait", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-read-chunk-size"), { "ChunkSize", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-read-chunk-size-limit"), { "ChunkSizeLimit", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-read-chunk-streams"), { "ChunkStreams", VfsFlag::VfsInteger } },
        { QStringLiteral("vfs-disk-space-total-size"), { "DiskSpaceTotalSize", VfsFlag::VfsValue } },
        { QStringLiteral("vfs-metadata-extension"), { "MetadataExtension", VfsFlag::VfsValue } },
        { QStringLiteral("dir-cache-time"), { "DirCacheTime", VfsFlag::VfsValue } },
        { QStringLiteral("poll-interval"), { "PollInterval", VfsFlag::VfsValue } },
        { QStringLiteral("dir-perms"), { "DirPerms", VfsFlag::VfsValue } },
        { QStringLiteral("file-perms"), { "FilePerms", VfsFlag::VfsValue } },
        { QStringLiteral("link-perms"), { "LinkPerms", VfsFlag::VfsValue } },
        { QStringLiteral("umask"), { "Umask", VfsFlag::VfsValue } },
        { QStringLiteral("uid"), { "UID", VfsFlag::VfsInteger } },
        { QStringLiteral("gid"), { "GID", VfsFlag::VfsInteger } },
        { QStringLiteral("attr-timeout"), { "AttrTimeout", VfsFlag::MountValue } },
    };
    return table;
}

// UID, GID and ChunkStreams become integers when they read as one.
nlohmann::ordered_json coerceVfsValue(const VfsFlag& flag, const QString& value)
{
    if (flag.kind == VfsFlag::VfsInteger) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = false;
        const qint64 number = value.trimmed().toLongLong(&ok);
        if (ok && integer.match(value.trimmed()).hasMatch())
            return number;
    }
    return value.toStdString();
}

} // namespace

// ---------------------------------------------------------------------------

namespace {

// The characters that separate flag words: ";", space, tab and line ends.
bool isFlagSeparator(QChar c)
{
    return c == QLatin1Char(';') || c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

} // namespace

QList<FlagToken> tokenizeFlags(const QString& text)
{
    QList<FlagToken> tokens;
    FlagToken current;
    bool started = false;
    QChar quote; // null while no quote is open
    const auto keep = [&](QChar c, qsizetype at, bool quoted) {
        current.text.append(c);
        current.positions.append(int(at));
        current.quoted.append(quoted);
    };
    const auto finish = [&](qsizetype end) {
        if (started) {
            current.end = end;
            tokens.append(std::move(current));
        }
        current = FlagToken();
        started = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                keep(c, i, true);
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (!started)
                current.start = i;
            quote = c;
            started = true;
        } else if (isFlagSeparator(c)) {
            finish(i);
        } else {
            if (!started)
                current.start = i;
            keep(c, i, false);
            started = true;
        }
    }
    finish(text.size());
    return tokens;
}

QList<FlagWord> splitFlagWords(const QString& text)
{
    QList<FlagWord> words;
    for (FlagToken& token : tokenizeFlags(text))
        words.append({ std::move(token.text), token.start, token.end });
    return words;
}

QStringList splitFlagsString(const QString& text)
{
    QStringList texts;
    for (const FlagWord& word : splitFlagWords(text))
        texts.append(word.text);
    return texts;
}

const QRegularExpression& shortFlagTokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^-[A-Za-z]"));
    return pattern;
}

bool isShortFlagToken(const QString& word)
{
    return shortFlagTokenPattern().match(word).hasMatch();
}

QStringList expandShortFlags(const QStringList& words)
{
    const auto& table = shortFlagTable();
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (!isShortFlagToken(word)) {
            out.append(word);
            continue;
        }
        const QString cluster = word.mid(1);
        for (qsizetype pos = 0; pos < cluster.size(); ++pos) {
            const QChar letter = cluster.at(pos);
            const auto found = table.constFind(letter);
            if (found == table.constEnd()) {
                out.append(QLatin1Char('-') + cluster.mid(pos));
                break;
            }
            const QString rest = cluster.mid(pos + 1);
            if (letter != QLatin1Char('f')) {
                if (rest.startsWith(QLatin1Char('='))) {
                    out.append(QLatin1String("--") + *found + rest);
                    break;
                }
                out.append(QLatin1String("--") + *found);
                continue;
            }
            // -f takes a value: the rest of the cluster, or else the next word.
            if (!rest.isEmpty()) {
                out.append(QLatin1String("--filter=") + (rest.startsWith(QLatin1Char('=')) ? rest.mid(1) : rest));
            } else if (i + 1 < words.size()) {
                out.append(QLatin1String("--filter=") + words.at(i + 1));
                ++i;
            } else {
                out.append(QStringLiteral("--filter"));
            }
            break;
        }
    }
    return out;
}

QStringList splitCustomFlagsString(const QString& text)
{
    return expandShortFlags(splitFlagsString(text));
}

// ---------------------------------------------------------------------------

FlagValue FlagValue::boolean(bool value)
{
    FlagValue v;
    v._type = Type::Boolean;
    v._boolean = value;
    return v;
}

FlagValue FlagValue::integer(qint64 value, const QString& typed)
{
    FlagValue v;
    v._type = Type::Integer;
    v._integer = value;
    v._text = typed.isEmpty() ? QString::number(value) : typed;
    return v;
}

FlagValue FlagValue::floating(double value, const QString& typed)
{
    FlagValue v;
    v._type = Type::Float;
    v._double = value;
    v._text = typed.isEmpty() ? QString::number(value, 'g', QLocale::FloatingPointShortest) : typed;
    return v;
}

FlagValue FlagValue::text(const QString& value)
{
    FlagValue v;
    v._type = Type::Text;
    v._text = value;
    return v;
}

FlagValue FlagValue::parse(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("true"))
        return boolean(true);
    if (lower == QLatin1String("false"))
        return boolean(false);

    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hexadecimal(QStringLiteral("^([+-]?)0[xX]([0-9A-Fa-f]+)$"));
    static const QRegularExpression floatingPoint(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    bool ok = false;
    if (decimal.match(text).hasMatch()) {
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return integer(value, text);
    }
    if (const auto match = hexadecimal.match(text); match.hasMatch()) {
        const qint64 value = match.captured(2).toLongLong(&ok, 16);
        if (ok)
            return integer(match.captured(1) == QLatin1String("-") ? -value : value, text);
    }
    if (floatingPoint.match(text).hasMatch()) {
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value))
            return floating(value, text);
    }
    return FlagValue::text(text);
}

QString FlagValue::toText() const
{
    if (_type == Type::Boolean)
        return _boolean ? QStringLiteral("true") : QStringLiteral("false");
    return _text;
}

nlohmann::ordered_json FlagValue::toJson() const
{
    switch (_type) {
    case Type::Boolean: return _boolean;
    case Type::Integer: return _integer;
    case Type::Float: return _double;
    case Type::Text: break;
    }
    return _text.toStdString();
}

std::optional<FlagValue> CustomFlag::lastValue() const
{
    if (values.isEmpty())
        return std::nullopt;
    return values.last();
}

void CustomFlagMap::add(const QString& name, const FlagValue& value)
{
    for (CustomFlag& entry : _entries) {
        if (entry.name == name) {
            entry.values.append(value);
            entry.isList = true;
            return;
        }
    }
    _entries.append({ name, { value }, false });
}

void CustomFlagMap::set(const CustomFlag& flag)
{
    for (CustomFlag& entry : _entries) {
        if (entry.name == flag.name) {
            entry = flag;
            return;
        }
    }
    _entries.append(flag);
}

bool CustomFlagMap::remove(const QString& name)
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries.at(i).name == name) {
            _entries.removeAt(i);
            return true;
        }
    }
    return false;
}

const CustomFlag* CustomFlagMap::find(const QString& name) const
{
    for (const CustomFlag& entry : _entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QStringList CustomFlagMap::names() const
{
    QStringList names;
    for (const CustomFlag& entry : _entries)
        names.append(entry.name);
    return names;
}

CustomFlagMap flagTokensToConfigMap(const QStringList& words)
{
    CustomFlagMap map;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (!word.startsWith(QLatin1String("--")))
            continue;
        QString name = word.mid(2);
        if (name.isEmpty())
            continue;
        FlagValue value;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = FlagValue::parse(name.mid(equals + 1).trimmed());
            name = name.left(equals);
        } else if (i + 1 < words.size() && !words.at(i + 1).startsWith(QLatin1String("--"))
                   && !isShortFlagToken(words.at(i + 1))) {
            value = FlagValue::parse(words.at(i + 1).trimmed());
            ++i;
        } else {
            value = FlagValue::boolean(true);
        }
        if (name.isEmpty())
            continue;
        map.add(name, value);
    }
    return map;
}

PartitionedFlags partitionVfsFlags(const QStringList& words)
{
    const auto& table = vfsFlagTable();
    PartitionedFlags result;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        const auto keep = [&] {
            result.keptWords.append(word);
            result.keptIndices.append(static_cast<int>(i));
        };
        if (!word.startsWith(QLatin1String("--"))) {
            keep();
            continue;
        }
        QString name = word.mid(2);
        std::optional<QString> value;
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const auto found = table.constFind(name);
        if (found == table.constEnd()) {
            keep();
            continue;
        }
        const VfsFlag& flag = *found;
        const std::string field = flag.field;
        if (flag.kind == VfsFlag::VfsBoolean) {
            bool on = true;
            if (value) {
                const QString lower = value->toLower();
                on = !(lower == QLatin1String("false") || lower == QLatin1String("f") || lower == QLatin1String("0"));
            }
            result.vfsOptions[field] = on;
            continue;
        }
        if (!value) {
            if (i + 1 >= words.size() || words.at(i + 1).startsWith(QLatin1String("--")))
                continue;  // a value flag without a value is dropped
            value = words.at(++i);
        }
        auto& target = flag.kind == VfsFlag::MountValue ? result.mountOptions : result.vfsOptions;
        target[field] = flag.kind == VfsFlag::MountValue ? nlohmann::ordered_json(value->toStdString())
                                                         : coerceVfsValue(flag, *value);
    }
    return result;
}

} // namespace cirrodesk
