/*
 * Turns a signed-in photo library session into JSON text and back. Writing fills an ordered object
 * field by field and dumps it; reading parses the text, checks that it is an object and passes
 * each field through a helper that throws at the first bad one, so a caller gets a whole session
 * or an exception. The creation time needs care in both directions: QDateTime stops at
 * milliseconds, so the microseconds are kept in a field of their own and joined to the text or
 * split from it here.
 */
#include "photo_library/icloud_session.h"

#include "base/json_parse.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace cirrodesk {

namespace {

using SessionJson = nlohmann::ordered_json;

// Names only the key, not the value found there: the values include tokens and cookies, and the
// message may end up in a log.
[[noreturn]] void badSessionField(const char* key)
{
    throw std::invalid_argument(std::string("The stored photo library session has no valid \"") + key + "\".");
}

QString sessionText(const SessionJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        badSessionField(key);
    return QString::fromStdString(it->get<std::string>());
}

// A missing key and a null both give nullopt, an empty string stays a present value, and a value
// of another type throws.
std::optional<QString> sessionOptionalText(const SessionJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        badSessionField(key);
    return QString::fromStdString(it->get<std::string>());
}

ICloudTextMap sessionTextMap(const SessionJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_object())
        badSessionField(key);
    // items() of an ordered_json runs in the order of the text, which keeps the map's order. A bad
    // entry is reported under the key of the whole map.
    ICloudTextMap map;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_string())
            badSessionField(key);
        map.append({QString::fromStdString(name), QString::fromStdString(value.get<std::string>())});
    }
    return map;
}

// An object holds a name once: if the map has it twice, it keeps its first place and takes the
// last value.
SessionJson sessionTextMapJson(const ICloudTextMap& map)
{
    SessionJson object = SessionJson::object();
    for (const auto& [name, value] : map)
        object[name.toStdString()] = value.toStdString();
    return object;
}

// Nothing is written as null, not left out, so the key is present in every stored session.
SessionJson sessionOptionalJson(const std::optional<QString>& value)
{
    return value ? SessionJson(value->toStdString()) : SessionJson(nullptr);
}

} // namespace

QString ICloudSession::createdAtText() const
{
    QString text = createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits: 123 ms and 45 µs give ".123045". Without the zeros ".12345" would be
    // read back as 450 µs.
    if (createdAtMicroseconds != 0)
        text += QStringLiteral("%1").arg(createdAtMicroseconds, 3, 10, QLatin1Char('0'));
    return text;
}

SessionJson ICloudSession::toJson() const
{
    SessionJson json = SessionJson::object();
    json["appleId"] = appleId.toStdString();
    json["clientId"] = clientId.toStdString();
    json["domain"] = domain.toStdString();
    json["sessionToken"] = sessionToken.toStdString();
    json["trustToken"] = sessionOptionalJson(trustToken);
    json["scnt"] = scnt.toStdString();
    json["sessionId"] = sessionId.toStdString();
    json["accountCountry"] = accountCountry.toStdString();
    json["dsid"] = sessionOptionalJson(dsid);
    json["cookies"] = sessionTextMapJson(cookies);
    json["serviceEndpoints"] = sessionTextMapJson(serviceEndpoints);
    json["createdAt"] = createdAtText().toStdString();
    return json;
}

ICloudSession ICloudSession::fromJson(const SessionJson& json)
{
    if (!json.is_object())
        throw std::invalid_argument("The stored photo library session is not a JSON object.");
    ICloudSession session;
    session.appleId = sessionText(json, "appleId");
    session.clientId = sessionText(json, "clientId");
    session.domain = sessionText(json, "domain");
    session.sessionToken = sessionText(json, "sessionToken");
    session.trustToken = sessionOptionalText(json, "trustToken");
    session.scnt = sessionText(json, "scnt");
    session.sessionId = sessionText(json, "sessionId");
    session.accountCountry = sessionText(json, "accountCountry");
    session.dsid = sessionOptionalText(json, "dsid");
    session.cookies = sessionTextMap(json, "cookies");
    session.serviceEndpoints = sessionTextMap(json, "serviceEndpoints");

    // Date, "T" (or a blank), time, an optional fraction of up to nine digits
    // and an optional zone, which is dropped: the time is local.
    static const QRegularExpression isoDateTime(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(?:[.,](\\d{1,9}))?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch match = isoDateTime.match(sessionText(json, "createdAt"));
    if (!match.hasMatch())
        badSessionField("createdAt");
    // Filled up on the right, then cut to six digits without rounding: "5" becomes "500000" (500
    // ms), "123456789" becomes "123456", and no fraction gives "000000".
    const QString fraction = (match.captured(3) + QStringLiteral("000000")).left(6);
    QString base = match.captured(1) + QLatin1Char('T') + match.captured(2);
    // Five characters mean "HH:mm" without seconds.
    if (match.captured(2).size() == 5)
        base += QStringLiteral(":00");
    const QDateTime seconds = QDateTime::fromString(base, Qt::ISODate);
    // The pattern checks only the digits' places; a month 13 passes it and is refused here.
    if (!seconds.isValid())
        badSessionField("createdAt");
    // "123045" is split into 123 ms, added to the whole seconds, and 45 µs.
    session.createdAt = seconds.addMSecs(fraction.left(3).toInt());
    session.createdAtMicroseconds = fraction.mid(3).toInt();
    return session;
}

QString ICloudSession::toJsonText() const
{
    return QString::fromStdString(toJson().dump());
}

ICloudSession ICloudSession::fromJsonText(const QString& text)
{
    const SessionJson json = readOutsideJsonOrDiscarded(text, kStoredJsonLimits);
    // Unparsable text arrives as a discarded value; it is turned into the same exception type as a
    // bad field, so one catch covers both.
    if (json.is_discarded())
        throw std::invalid_argument("The stored photo library session is not valid JSON.");
    return fromJson(json);
}

} // namespace cirrodesk
