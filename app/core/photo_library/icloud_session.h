#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include "remotes/photo_library_store_keys.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// Name to value, in the order received.
using ICloudTextMap = QList<QPair<QString, QString>>;

// What a signed-in photo library session consists of. Its JSON text is kept
// only in the encrypted store; its tokens, scnt, session id and cookie values
// are secrets and never reach a log.
struct ICloudSession {
    QString appleId;
    QString clientId; // "auth-" and a UUID
    QString domain;   // "com" or "cn"
    QString sessionToken;
    std::optional<QString> trustToken;
    QString scnt;
    QString sessionId;
    QString accountCountry;
    std::optional<QString> dsid;
    ICloudTextMap cookies;
    ICloudTextMap serviceEndpoints;
    QDateTime createdAt;          // local time, millisecond precision
    int createdAtMicroseconds = 0; // the microseconds below createdAt's millisecond (0..999)

    // The twelve keys in their fixed order.
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument for a missing or mistyped field or a
    // "createdAt" that is no ISO-8601 date-time.
    static ICloudSession fromJson(const nlohmann::ordered_json& json);

    QString toJsonText() const;
    // Throws std::invalid_argument for text that is no JSON object or no session.
    static ICloudSession fromJsonText(const QString& text);

    // A session's creation time as written: "yyyy-MM-ddTHH:mm:ss.zzz" and three
    // more digits when the microseconds are not zero.
    QString createdAtText() const;

    bool operator==(const ICloudSession&) const = default;
};

} // namespace cirrodesk
