/*
 * Holds one daemon's connection record and converts it to and from its JSON form. Each text that
 * the form edits exists twice, as a field and as an edit buffer: the setters write both, while
 * serialising first moves the buffers into the fields, so text still being edited ends up in the
 * stored record. Equality and the hash cover the same stored fields and ignore both the buffers
 * and the connected state. A separate check at the end judges by scheme and host whether an
 * address would expose the credential.
 */
#include "rc/connection_info.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/text.h"

#include "platform/platform.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace cirrodesk {

const QString ConnectionInfo::kDefaultRemoteAddress = QStringLiteral("http://127.0.0.1:5572");
const QString ConnectionInfo::kEmbeddedDisplayName = QStringLiteral("Embedded Rclone");

namespace {

QString readText(const nlohmann::ordered_json& json, const char* key, const QString& fallback)
{
    const nlohmann::ordered_json* value = jsonread::field(json, key);
    if (!value)
        return fallback;
    return jsonString(*value);
}

// The fallback stands in for a missing value only. A value that is present but no boolean makes
// get() throw a type_error, so a damaged record is rejected instead of half read.
bool readBool(const nlohmann::ordered_json& json, const char* key, bool fallback)
{
    const nlohmann::ordered_json* value = jsonread::field(json, key);
    if (!value)
        return fallback;
    return value->get<bool>();
}

} // namespace

ConnectionInfo::ConnectionInfo()
    : _remoteAddress(kDefaultRemoteAddress)
{
    // The initialiser sets the field without its setter, so the buffer has to be filled here. Left
    // empty, it would wipe the default address at the first toJson().
    _edit.remoteAddress = _remoteAddress;
}

ConnectionInfo ConnectionInfo::embedded(int port, const QString& user, const QString& password)
{
    ConnectionInfo info;
    info.isInternal = true;
    info.useAccount = true;
    info.setOs(Platform::instance().osName());
    info.setDisplayName(kEmbeddedDisplayName);
    info.setRemoteAddress(QStringLiteral("http://127.0.0.1:") + QString::number(port));
    info.setUserName(user);
    info.setPassword(password);
    return info;
}

ConnectionInfo ConnectionInfo::fromJson(const nlohmann::ordered_json& json)
{
    // 302 is the library's own number for a value of the wrong type, so a caller that catches its
    // exceptions handles a record that is no object like one with a wrong value.
    if (!json.is_object())
        throw nlohmann::ordered_json::type_error::create(302, "a connection record must be a JSON object", &json);
    ConnectionInfo info;
    info.disableSSLVerification = readBool(json, "disableSSLVerification", false);
    info.setDisplayName(readText(json, "displayName", QString()));
    info.setRemoteAddress(readText(json, "remoteAddress", kDefaultRemoteAddress));
    info.setUserName(readText(json, "userName", QString()));
    info.setPassword(readText(json, "password", QString()));
    info.useAccount = readBool(json, "useAccount", true);
    info.setOs(readText(json, "os", QString()));
    info.setRcloneVersion(readText(json, "rcloneVersion", QString()));
    // The digits are brought to lower case so that "AB" and "ab" compare equal in operator==.
    // setCertificateSha256() stores its text unchanged.
    info._certificateSha256 = readText(json, "certificateSha256", QString()).toLower();
    // Has to come after the display name was read, because the fallback compares that name. A
    // stored null counts as missing here.
    const auto internal = json.find("isInternal");
    if (internal != json.end() && !internal->is_null())
        info.isInternal = internal->get<bool>();
    else
        info.isInternal = info._displayName == kEmbeddedDisplayName;
    return info;
}

ConnectionInfo ConnectionInfo::fromJsonText(const QString& text)
{
    return fromJson(readOutsideJsonOrThrow(text, "the stored connection", kStoredJsonLimits));
}

nlohmann::ordered_json ConnectionInfo::toJson()
{
    // Runs before any field is read, which is why this method is not const. When a buffer held
    // edited text, the call also changes what operator== and qHash() see of this record.
    applyEditBuffers();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["isInternal"] = isInternal;
    json["disableSSLVerification"] = disableSSLVerification;
    json["displayName"] = _displayName.toStdString();
    json["remoteAddress"] = _remoteAddress.toStdString();
    json["userName"] = _userName.toStdString();
    json["password"] = _password.toStdString();
    json["useAccount"] = useAccount;
    json["os"] = _os.toStdString();
    json["rcloneVersion"] = _rcloneVersion.toStdString();
    if (!_certificateSha256.isEmpty())
        json["certificateSha256"] = _certificateSha256.toStdString();
    return json;
}

QString ConnectionInfo::toJsonText()
{
    return QString::fromStdString(toJson().dump());
}

// Reads the fields of other, not its buffers, so edits still pending there are not taken over,
// while the setters drop those pending here. The system name is assigned directly because setOs()
// already normalised it in other.
void ConnectionInfo::copy(const ConnectionInfo& other)
{
    isInternal = other.isInternal;
    disableSSLVerification = other.disableSSLVerification;
    useAccount = other.useAccount;
    setDisplayName(other._displayName);
    setRemoteAddress(other._remoteAddress);
    setUserName(other._userName);
    setPassword(other._password);
    _os = other._os;
    _rcloneVersion = other._rcloneVersion;
    _certificateSha256 = other._certificateSha256;
    connected = false;
}

void ConnectionInfo::setDisplayName(const QString& value)
{
    _displayName = value;
    _edit.displayName = value;
}

void ConnectionInfo::setRemoteAddress(const QString& value)
{
    _remoteAddress = value;
    _edit.remoteAddress = value;
}

void ConnectionInfo::setUserName(const QString& value)
{
    _userName = value;
    _edit.userName = value;
}

void ConnectionInfo::setPassword(const QString& value)
{
    _password = value;
    _edit.password = value;
}

void ConnectionInfo::setOs(const QString& value)
{
    // One spelling per system keeps records of the same machine equal. The match is exact; any
    // other text is kept as it is.
    _os = value == QStringLiteral("darwin") ? QStringLiteral("macos") : value;
}

void ConnectionInfo::applyEditBuffers()
{
    _displayName = _edit.displayName;
    _remoteAddress = _edit.remoteAddress;
    _userName = _edit.userName;
    _password = _edit.password;
}

bool ConnectionInfo::operator==(const ConnectionInfo& other) const
{
    return isInternal == other.isInternal && disableSSLVerification == other.disableSSLVerification
        && _displayName == other._displayName && _remoteAddress == other._remoteAddress
        && _userName == other._userName && _password == other._password && useAccount == other.useAccount
        && _os == other._os && _rcloneVersion == other._rcloneVersion
        && _certificateSha256 == other._certificateSha256;
}

QString ConnectionInfo::toString() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // arg() with several texts replaces the placeholders in one pass, so a display name that
    // itself contains "%2" is printed as it stands.
    return QStringLiteral("ConnectionInfo(isInternal: %1, disableSSLVerification: %2, displayName: %3, "
                          "remoteAddress: %4, userName: %5, useAccount: %6, os: %7, rcloneVersion: %8)")
        .arg(flag(isInternal), flag(disableSSLVerification), _displayName, _remoteAddress, _userName,
             flag(useAccount), _os, _rcloneVersion);
}

size_t qHash(const ConnectionInfo& info, size_t seed)
{
    // Has to stay in step with operator==: a field hashed here but not compared there would give
    // equal records different hashes and break lookups in a QHash.
    return qHashMulti(seed, info.isInternal, info.disableSSLVerification, info.displayName(), info.remoteAddress(),
                      info.userName(), info.password(), info.useAccount, info.os(), info.rcloneVersion(),
                      info.certificateSha256());
}

bool credentialsTravelInClear(const QString& address, bool useAccount)
{
    if (!useAccount)
        return false;
    const QUrl url(address.trimmed());
    if (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0)
        return false;
    // Only a literal IP address parses; a host name leaves this null and is compared with
    // "localhost" below. No name lookup is made, so any other name counts as a remote host.
    const QHostAddress host(url.host());
    if (!host.isNull())
        return !host.isLoopback();
    return url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0;
}

} // namespace cirrodesk
