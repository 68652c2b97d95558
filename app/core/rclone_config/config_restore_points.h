#pragma once

// Restore points of the daemon's remotes: before an import changes remotes,
// how each remote it touches looked (or that it did not exist) is kept so the
// import can be undone. The small JSON file of a point says when and from what
// it was taken; the remotes themselves hold secrets and live only in the
// encrypted store.

#include "base/hook.h"
#include "rclone_config/remote_config_transfer.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

class SecureSharedPreferences;

// An operation that cannot run in the current state. what() is
// "Bad state: " + message.
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

// Where the remotes of restore points are kept.
class RestorePointSecrets {
public:
    virtual ~RestorePointSecrets() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    // True when the store confirmed the write.
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// The process-wide encrypted store (or the one given). Every operation throws
// StateError("secure storage is not ready") while there is none.
class SecureStorageRestorePointSecrets : public RestorePointSecrets {
public:
    explicit SecureStorageRestorePointSecrets(SecureSharedPreferences* store = nullptr);
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

    // The process-wide store, null when it cannot be set up.
    static Hook<SecureSharedPreferences*()> processStore;

private:
    SecureSharedPreferences& store() const;
    SecureSharedPreferences* _store;
};

class ConfigRestorePoint {
public:
    QString filePath;
    // The creation time as an instant (local time with its UTC offset).
    QDateTime createdAt;
    // Microseconds since the epoch (UTC): the order of restore points.
    qint64 createdAtUs = 0;
    QString source;
    QString secretKey;
    std::shared_ptr<RestorePointSecrets> secrets;

    // name -> options before the change, or null for a remote that did not
    // exist. Throws StateError("restore point data for <source> is missing")
    // when the store has no entry.
    nlohmann::ordered_json readRemotes() const;
    // Removes the store entry (a failure is logged) and the file.
    void discard() const;
};

class ConfigRestorePoints {
public:
    static constexpr int kDefaultKeep = 10;

    // folder: empty means the application support folder's
    // "remote_restore_points".
    explicit ConfigRestorePoints(std::shared_ptr<RestorePointSecrets> secrets, QString folder = {},
                                 int keep = kDefaultKeep);

    static QString defaultFolder();
    // The clock of new restore points (tests).
    static inline Hook<std::chrono::system_clock::time_point()> now { "ConfigRestorePoints::now", realDefault, [] {
        return std::chrono::system_clock::now();
    } };

    // Saves remotesBefore (name -> options or null) under the name of the
    // imported file and prunes to the newest `keep`. Throws StateError when
    // the store is not ready or does not confirm the write (then no file is
    // written) and std::runtime_error when the file cannot be written.
    ConfigRestorePoint save(const nlohmann::ordered_json& remotesBefore, const QString& source) const;
    // Newest first by their UTC time; unreadable files are logged and skipped.
    QList<ConfigRestorePoint> list() const;

    QString folder() const { return _folder; }
    int keep() const { return _keep; }

    // "2026-03-29T01-30-00-250Z": the UTC time, ":" and "." replaced by "-",
    // microseconds only when not zero.
    static QString stampFor(qint64 utcMicroseconds);
    // The createdAt text: local time with its UTC offset.
    static QString createdAtText(qint64 utcMicroseconds);
    // Microseconds since the epoch of an ISO 8601 time; a time without zone
    // is read as local time. None when it is no such time.
    static std::optional<qint64> parseCreatedAt(const QString& text);

private:
    std::shared_ptr<RestorePointSecrets> _secrets;
    QString _folder;
    int _keep;
};

// For every step, in plan order: its name -> current's options of that name,
// or null when current has no such remote.
nlohmann::ordered_json touchedBefore(const QList<ConfigOp>& plan, const RemoteConfiguration& current);

// The steps that bring the remotes of saved (name -> options or null) back to
// their saved state; remotes not in saved are never touched.
QList<ConfigOp> planRestore(const nlohmann::ordered_json& saved, const RemoteConfiguration& current);

} // namespace cirrodesk
