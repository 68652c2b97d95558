#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// One entry of the "transferring" list of a core/stats answer.
struct TransferringItem {
    std::optional<qint64> bytes;
    std::optional<qint64> eta;
    std::optional<QString> group;
    QString name;
    qint64 size = 0;
    std::optional<qint64> percentage;
    std::optional<double> speed;
    std::optional<double> speedAvg;
    bool isWaiting = false;

    bool operator==(const TransferringItem&) const = default;

    // Throws std::invalid_argument without "name" or a numeric "size", or for
    // a value of the wrong type.
    static TransferringItem fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    QString toString() const;
};

// One core/stats answer for one stats group; every field optional.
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
    std::optional<QList<TransferringItem>> transferring;
    std::optional<qint64> transfers;
    std::optional<QString> lastError;

    bool operator==(const StatsItem&) const = default;
    // No field set.
    bool isEmpty() const { return *this == StatsItem(); }

    // Throws std::invalid_argument when a value has the wrong type.
    static StatsItem fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

} // namespace cirrodesk
