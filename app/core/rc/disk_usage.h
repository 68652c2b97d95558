#pragma once

#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

// rclone's core/du answer: the folder measured and its figures in bytes by
// name ("Available", "Free", "Total"). An immutable value.
class DiskUsage {
public:
    DiskUsage() = default;
    DiskUsage(QString dir, QMap<QString, qint64> info)
        : _dir(std::move(dir))
        , _info(std::move(info))
    {
    }

    // Throws std::runtime_error (or nlohmann::json::exception) when "dir" is
    // no text or "info" no object of integers.
    static DiskUsage fromJson(const nlohmann::ordered_json& json);
    // {"dir", "info"}.
    nlohmann::ordered_json toJson() const;

    const QString& dir() const { return _dir; }
    // Read-only: the record never changes.
    const QMap<QString, qint64>& info() const { return _info; }

    // "DiskUsage(dir: <dir>, info: {A: 1, B: 2})"
    QString toString() const;

    friend bool operator==(const DiskUsage&, const DiskUsage&) = default;

private:
    QString _dir;
    QMap<QString, qint64> _info;
};

size_t qHash(const DiskUsage& usage, size_t seed = 0);

} // namespace cirrodesk
