#pragma once

#include "daemon/global_flags_retry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// What one rclone executable made of one list of global-flag words: the
// indexes of the words its flag parser rejects. Kept in a file of the
// application's state folder so that the next start with the same rclone
// and the same words asks rclone nothing.
struct GlobalFlagProbeRecord {
    QString path;
    QString version;
    // The executable file as it was when its version was read: a file of the
    // same size and modification time at the same path is the same version.
    qint64 size = -1;
    qint64 modifiedMs = -1;
    QStringList words;
    QList<int> rejected; // ascending

    bool operator==(const GlobalFlagProbeRecord&) const = default;
};

struct GlobalFlagProbeStore {
    // The record file: "rclone_global_flags.json" in the state folder.
    static QString filePath();
    // nullopt when there is no readable record.
    static std::optional<GlobalFlagProbeRecord> read();
    // Replaces the record; a failure is logged and otherwise ignored.
    static void write(const GlobalFlagProbeRecord& record);
};

// The version token of the executable at a path, nullopt when unknown.
using RcloneVersionReader = std::function<QCoro::Task<std::optional<QString>>(QString)>;

struct GlobalFlagPrecheckLimits {
    // For each rclone run of the check (the version, each probe): an rclone
    // that takes longer is launched without the check, so a hung one delays
    // the start by this much only.
    static inline std::chrono::milliseconds perRun = std::chrono::seconds(2);
};

struct GlobalFlagPrecheck {
    // Indexes of the words the rclone rejects, ascending.
    QList<int> rejected;
    // Whether rclone was asked (false: the stored record answered).
    bool probed = false;
    // The record to store once a start has shown that the remaining words
    // work; nullopt when the stored one is still right or the version of the
    // executable is unknown. An empty version is the started daemon's to
    // fill in (core/version) before the record is stored.
    std::optional<GlobalFlagProbeRecord> record;
};

// Which of words the rclone at path rejects, before the daemon is launched
// with them. The stored record answers when it is for this path and these
// words and either the file is unchanged or it still reports the recorded
// version (readVersion, asked only then); otherwise helpProbe asks rclone
// (planGlobalFlagsRetry, nothing reported in advance). No words, or a
// changed file that cannot tell its version: nothing is asked and nothing
// rejected.
QCoro::Task<GlobalFlagPrecheck> precheckGlobalFlags(QString path, QStringList words, GlobalFlagHelpProbe helpProbe,
                                                    RcloneVersionReader readVersion);

// The indexes of the words that equal a word of the default global-flags
// setting: those the user did not add.
QSet<int> defaultGlobalFlagIndexes(const QStringList& words);

} // namespace cirrodesk
