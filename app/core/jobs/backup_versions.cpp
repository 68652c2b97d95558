/*
 * Turns a job's settings and a start time into the path of a dated run folder, and prunes a backup
 * folder down to its newest run folders. Both halves rest on one name format: backupRunFolderName
 * writes it, isTimestampBackupFolder recognises it and selectFoldersToDelete sorts by it, so the
 * three have to change together. The path functions work on text alone; cleanupOldBackups is the
 * one that lists and purges on a remote.
 */
#include "jobs/backup_versions.h"

#include "base/dprint.h"
#include "base/text.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/file_item.h"
#include "rc/listing_status.h"
#include "rc/rclone_path.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// Backslashes to "/", then trailing slashes dropped (a lone "/" stays).
QString backupNormaliseSlashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Backslashes to "/", then every leading and trailing slash dropped.
QString backupCompareForm(QString path)
{
    // Leading slashes go too, so that "/a/b/", "\a\b" and "a/b" all compare as "a/b".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    qsizetype end = path.size();
    while (end > start && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.mid(start, end - start);
}

} // namespace

QString sanitizeJobNameForPath(const QString& name)
{
    QString safe = name.trimmed();
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    // A slash left in the name would split it into two folders: "a/b: c" becomes "a_b_ c".
    for (QChar& c : safe)
        if (unsafe.contains(c))
            c = QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("backup") : safe;
}

QString defaultBackupDirPath(const QString& destinationPath, const QString& jobName)
{
    const QString name = sanitizeJobNameForPath(jobName);
    const QString destination = backupNormaliseSlashes(destinationPath);
    if (destination.isEmpty() || destination == QStringLiteral("/"))
        return QString();
    const QString folder = QString::fromLatin1(kBackupFolderName) + QLatin1Char('/') + name;
    // With the job "Nightly", "docs/photos" gives "docs/_cirrodesk_backup/Nightly". "/photos" has
    // its slash at 0 and gives "/_cirrodesk_backup/Nightly"; "photos" has no parent to prepend.
    const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return folder;
    return destination.left(slash) + QLatin1Char('/') + folder;
}

bool backupPathOverlapsDestination(const QString& backupPath, const QString& destinationPath)
{
    const QString backup = backupCompareForm(backupPath);
    const QString destination = backupCompareForm(destinationPath);
    // "/" is empty in this form, so a root on either side counts as an overlap, since it contains
    // every other folder.
    if (backup.isEmpty() || destination.isEmpty() || backup == destination)
        return true;
    // The added slash makes the prefix end at a folder boundary: "data" and "data/old" overlap,
    // "data" and "data2" do not.
    return backup.startsWith(destination + QLatin1Char('/')) || destination.startsWith(backup + QLatin1Char('/'));
}

QString backupRunFolderName(const QDateTime& time)
{
    // Fixed-width fields from year down to second make text order equal time order, which
    // selectFoldersToDelete relies on.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

QString timestampedBackupPath(const QString& backupPath, const QDateTime& time)
{
    return backupNormaliseSlashes(backupPath) + QLatin1Char('/') + backupRunFolderName(time);
}

std::optional<QString> jobBackupDirPath(const Json& config, int jobType, const QDateTime& time)
{
    if (!config.is_object() || (jobType != 7 && jobType != 9))
        return std::nullopt;
    const auto enabled = config.find("backupEnabled");
    // The type is tested before get<bool>(), which throws for anything but a boolean; a text
    // "true" or a number 1 therefore counts as off.
    if (enabled == config.end() || !enabled->is_boolean() || !enabled->get<bool>())
        return std::nullopt;
    const auto path = config.find("backupDirPath");
    if (path == config.end() || path->is_null())
        return std::nullopt;
    const QString folder = jsonText(*path).trimmed();
    // A blank folder has to end here: timestampedBackupPath would turn it into a run folder
    // directly under "/".
    if (folder.isEmpty())
        return std::nullopt;
    return timestampedBackupPath(folder, time);
}

bool isTimestampBackupFolder(const QString& name)
{
    // Checks the shape and not the date: "2024-99-99_000000" matches as well.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{6}$"));
    return pattern.match(name).hasMatch();
}

QStringList selectFoldersToDelete(const QStringList& folderNames, int keep)
{
    if (keep <= 0)
        return {};
    QStringList runs;
    for (const QString& name : folderNames)
        if (isTimestampBackupFolder(name))
            runs.append(name);
    std::sort(runs.begin(), runs.end());
    if (runs.size() <= keep)
        return {};
    // With five run folders and keep 3, mid(0, 2) takes the two earliest names.
    return runs.mid(0, runs.size() - keep);
}

QCoro::Task<void> cleanupOldBackups(QString remote, QString backupPath, int keep)
{
    try {
        // rclone lists "bak/" as an empty folder: the listing and the purges
        // both use the path without its trailing slash.
        QString base = backupPath;
        while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
            base.chop(1);
        auto folder = std::make_shared<FileItem>();
        folder->isDir = true;
        folder->size = -1;
        folder->remote = remote;
        folder->path = base;
        ListingOptions options;
        options.sendOnConnectionFailure = true;
        options.status = std::make_shared<ListingStatus>();
        const QList<FileItem> entries = co_await API::fetchChildFileItems(folder, true, options);
        // A listing that failed is reported through the status, not the entries, so it is turned
        // into an exception here; otherwise it would pass for a folder with nothing to prune.
        if (options.status->failed || options.status->blocked)
            throw std::runtime_error(
                (options.status->errorText.value_or(QStringLiteral("the backup folder could not be listed")))
                    .toStdString());
        QStringList names;
        // A plain file whose name looks like a run folder must not reach the purge.
        for (const FileItem& entry : entries)
            if (entry.isDir)
                names.append(entry.name);
        const QStringList doomed = selectFoldersToDelete(names, keep);
        for (const QString& name : doomed) {
            appLogInfo(QStringLiteral("Retention: purging old backup folder \"") + name + QLatin1Char('"'));
            const qint64 outcome = co_await API::purgeJob(remote, base + QLatin1Char('/') + name, nullptr);
            // The first failure ends the loop. As the names come oldest first, the folders left
            // over are the newer ones, and the next cleanup selects them again.
            if (outcome < 0)
                throw std::runtime_error(("could not remove \"" + name + QLatin1Char('"')).toStdString());
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("cleanupOldBackups failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
