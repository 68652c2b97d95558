/*
 * Finds out before a launch which global-flag words an rclone executable would refuse, and keeps
 * the answer as JSON on disk. The precheck compares path, words, file size and modification time
 * with the stored record, turns to the version when only the file differs, and otherwise lets
 * planGlobalFlagsRetry probe the words. It reads the store but does not write it: a new or
 * refreshed record is handed back in the result, to be stored by the caller.
 */
#include "daemon/global_flags_precheck.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "daemon/rclone_settings.h"
#include "platform/home_dir.h"
#include "rc/rclone_flags.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using ProbeJson = nlohmann::ordered_json;

// Both fields stay at -1 when there is no regular file at the path, the same value a record gets
// for a size or time it lacks.
struct ExecutableFile {
    qint64 size = -1;
    qint64 modifiedMs = -1;
};

// QFileInfo follows symbolic links, so a link reports the size and time of its target and an
// upgrade behind the link is noticed.
ExecutableFile executableFileAt(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return ExecutableFile { info.size(), info.lastModified().toMSecsSinceEpoch() };
}

// A damaged record is dropped as a whole. Only size and modified may be missing: they become -1,
// which matches no existing file, so the precheck then goes by the version.
std::optional<GlobalFlagProbeRecord> probeRecordFromJson(const ProbeJson& json)
{
    namespace lenient = jsonread::lenient;
    if (!json.is_object())
        return std::nullopt;
    GlobalFlagProbeRecord record;
    const std::optional<QString> path = lenient::text(json, "path");
    const std::optional<QString> version = lenient::text(json, "version");
    if (!path || !version)
        return std::nullopt;
    record.path = *path;
    record.version = *version;
    record.size = lenient::integer(json, "size").value_or(-1);
    record.modifiedMs = lenient::integer(json, "modified").value_or(-1);
    const ProbeJson* words = jsonread::field(json, "words");
    const ProbeJson* rejected = jsonread::field(json, "rejected");
    if (!words || !words->is_array() || !rejected || !rejected->is_array())
        return std::nullopt;
    for (const ProbeJson& word : *words) {
        if (!word.is_string())
            return std::nullopt;
        record.words.append(QString::fromStdString(word.get<std::string>()));
    }
    // The words have to be read first, because each index is checked against their number: with 3
    // words, 0 to 2 pass and 3 voids the record.
    for (const ProbeJson& index : *rejected) {
        const std::optional<qint64> value = jsonread::asInteger(index);
        if (!value || *value < 0 || *value >= record.words.size())
            return std::nullopt;
        record.rejected.append(int(*value));
    }
    return record;
}

} // namespace

QString GlobalFlagProbeStore::filePath()
{
    return appStateFolder() + QStringLiteral("/rclone_global_flags.json");
}

std::optional<GlobalFlagProbeRecord> GlobalFlagProbeStore::read()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit keeps an oversized file recognisable as such; cut at exactly
    // the limit it would look like an allowed size.
    const ProbeJson json = readOutsideJsonOrDiscarded(file.read(qint64(kStoredJsonLimits.maxBytes) + 1), kStoredJsonLimits);
    if (json.is_discarded())
        return std::nullopt;
    return probeRecordFromJson(json);
}

void GlobalFlagProbeStore::write(const GlobalFlagProbeRecord& record)
{
    ProbeJson json = ProbeJson::object();
    json["path"] = record.path.toStdString();
    json["version"] = record.version.toStdString();
    json["size"] = record.size;
    json["modified"] = record.modifiedMs;
    json["words"] = ProbeJson::array();
    for (const QString& word : record.words)
        json["words"].push_back(word.toStdString());
    json["rejected"] = ProbeJson::array();
    for (const int index : record.rejected)
        json["rejected"].push_back(index);

    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the record on commit, so a failed write
    // leaves the old record in place.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Set before the content is written, since flag values may hold passwords.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QByteArray::fromStdString(json.dump(2)));
        // Also false when the write before it failed, so this one check covers both.
        if (file.commit())
            return;
    }
    appLogWarning(QStringLiteral("Cannot store what rclone made of the global flags in ") + path + QStringLiteral(": ")
                  + file.errorString());
}

QCoro::Task<GlobalFlagPrecheck> precheckGlobalFlags(QString path, QStringList words, GlobalFlagHelpProbe helpProbe,
                                                    RcloneVersionReader readVersion)
{
    GlobalFlagPrecheck result;
    // Words that partitionVfsFlags takes out are not put to rclone, so a list of nothing else
    // needs no check.
    if (partitionVfsFlags(words).keptWords.isEmpty())
        co_return result;

    const ExecutableFile file = executableFileAt(path);
    const std::optional<GlobalFlagProbeRecord> stored = GlobalFlagProbeStore::read();
    const bool sameWords = stored && stored->path == path && stored->words == words;
    // The size test keeps a missing file (-1) from matching a record that has -1 too.
    if (sameWords && file.size >= 0 && stored->size == file.size && stored->modifiedMs == file.modifiedMs) {
        result.rejected = stored->rejected;
        co_return result;
    }

    // The same path holds another file now: its version tells whether the
    // record still speaks for it. Without a record for this path and these
    // words there is nothing to compare, and the version is left to the
    // started daemon to tell (running `rclone version` costs a start of its
    // own, and on some systems that of a distribution query besides).
    QString version;
    if (sameWords) {
        std::optional<QString> read;
        if (readVersion)
            read = co_await readVersion(path);
        // Same version in a changed file, such as a reinstall: the old answer holds, and the
        // refreshed size and time let the next start take the quick way above.
        if (read && stored->version == *read) {
            result.rejected = stored->rejected;
            GlobalFlagProbeRecord refreshed = *stored;
            refreshed.size = file.size;
            refreshed.modifiedMs = file.modifiedMs;
            result.record = refreshed;
            co_return result;
        }
        if (!read) {
            appLogWarning(QStringLiteral("Cannot tell the version of ") + path
                          + QStringLiteral("; starting it without checking the global flags first"));
            co_return result;
        }
        version = *read;
    }
    result.probed = true;
    // No reported words are passed in, so whatever is dropped comes from rclone's own answers.
    const std::optional<GlobalFlagsRetry> retry = co_await planGlobalFlagsRetry(words, helpProbe, QSet<int>());
    if (retry) {
        for (int i = 0; i < words.size(); ++i) {
            if (!retry->keptIndexes.contains(i))
                result.rejected.append(i);
        }
    }
    // Also made when nothing was rejected, so that this result is remembered too. The version is
    // empty here unless the same path and words were on record.
    result.record = GlobalFlagProbeRecord { path, version, file.size, file.modifiedMs, words, result.rejected };
    co_return result;
}

// Whole words are compared, so a default flag whose value was changed in the same word (--name=2
// for --name=1) does not count as a default.
QSet<int> defaultGlobalFlagIndexes(const QStringList& words)
{
    const QStringList defaults = splitFlagsString(RcloneSettings::defaultGlobalFlags);
    QSet<int> indexes;
    for (int i = 0; i < words.size(); ++i) {
        if (defaults.contains(words.at(i)))
            indexes.insert(i);
    }
    return indexes;
}

} // namespace cirrodesk
