#pragma once

// Backup folders of sync and copy jobs: where they lie, the folder of one run
// and the pruning of old run folders.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The folder beside a destination that holds its backups.
inline constexpr const char* kBackupFolderName = "_cirrodesk_backup";

// The job name with the characters folders cannot hold replaced by "_";
// "backup" when nothing is left.
QString sanitizeJobNameForPath(const QString& name);

// The proposed backup folder beside the destination: its parent,
// "_cirrodesk_backup" and the job's name; "" when the destination is empty or
// the root.
QString defaultBackupDirPath(const QString& destinationPath, const QString& jobName);

// Whether a backup folder must not be used with the destination: one is empty,
// they are the same folder or one lies inside the other.
bool backupPathOverlapsDestination(const QString& backupPath, const QString& destinationPath);

// The run folder name of a run started at `time`: "yyyy-MM-dd_HHmmss" in UTC.
// Local time repeats an hour when the clocks go back, which would give a
// later run an earlier name (and pruning would then remove the newer one).
QString backupRunFolderName(const QDateTime& time);

// The backup folder with its slashes normalised, "/" and the run folder name.
QString timestampedBackupPath(const QString& backupPath, const QDateTime& time);

// The run folder of a job's run, or none when backups do not apply: backups
// off, no folder, or a job type other than sync (7) and copy (9).
std::optional<QString> jobBackupDirPath(const nlohmann::ordered_json& config, int jobType, const QDateTime& time);

// Whether a folder name is a run folder ("yyyy-MM-dd_HHmmss").
bool isTimestampBackupFolder(const QString& name);

// The run folders to remove so that `keep` remain, oldest first; nothing for
// keep 0 or less. Other names are never chosen.
QStringList selectFoldersToDelete(const QStringList& folderNames, int keep);

// Removes the oldest run folders of a backup folder on a remote so that the
// newest `keep` remain, one after the other. Logs failures; never throws.
QCoro::Task<void> cleanupOldBackups(QString remote, QString backupPath, int keep);

} // namespace cirrodesk
