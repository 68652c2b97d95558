#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

// The core/stats answer of one statistics group; every field may be absent.
// The empty StatsItem has none set.
struct StatsItem {
    std::optional<qint64> bytes;
    std::optional<qint64> checks;
    std::optional<qint64> deletedDirs;
    std::optional<qint64> deletes;
    std::optional<double> elapsedTime;
    std::optional<qint64> errors;
    std::optional<qint64> eta;
    std::optional<bool> fatalError;
    std::optional<qint64> renames;
    std::optional<bool> retryError;
    std::optional<qint64> serverSideCopies;
    std::optional<qint64> serverSideCopyBytes;
    std::optional<qint64> serverSideMoveBytes;
    std::optional<qint64> serverSideMoves;
    std::optional<double> speed;
    std::optional<qint64> totalBytes;
    std::optional<qint64> totalChecks;
    std::optional<qint64> totalTransfers;
    std::optional<double> transferTime;
    // The files in flight, each as rclone reports it (name, size, bytes,
    // percentage, speed, eta, group...).
    std::optional<QList<nlohmann::ordered_json>> transferring;
    std::optional<qint64> transfers;
    std::optional<QString> lastError;

    bool isEmpty() const;

    // Numbers are read as integers or reals as the field needs; a key that is
    // missing, null or of another type stays unset.
    static StatsItem fromJson(const nlohmann::ordered_json& json);
};

// One entry of the core/transferred answer.
struct TransferredItem {
    QString error;
    QString name;
    qint64 size = 0;
    qint64 bytes = 0;
    bool checked = false;
    QString what;
    QString startedAt;
    QString completedAt;
    QString group;

    static TransferredItem fromJson(const nlohmann::ordered_json& json);
};

// In core/transferred entries: the destination fs texts of the transferred
// (unchecked) entries, added to destinations, mark every unchecked entry whose
// source fs is among them as a backup copy moved aside (checked, "moving").
// Answers the names of the entries marked.
QSet<QString> markBackupCopies(QList<nlohmann::ordered_json>& entries, const QSet<QString>& destinations);

} // namespace cirrodesk
