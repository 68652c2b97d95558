#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace cirrodesk {

// One rclone daemon that the application can talk to: the embedded daemon it
// starts itself (internal) or an external daemon added by address. The record
// carries the password, so its JSON form is only ever stored in the encrypted
// preference store.
class ConnectionInfo {
public:
    static const QString kDefaultRemoteAddress; // "http://127.0.0.1:5572"
    static const QString kEmbeddedDisplayName;  // "Embedded Rclone"

    // The texts that the connection form edits in place; each starts with the
    // field's value and is copied into the field by toJson().
    struct EditBuffers {
        QString displayName;
        QString remoteAddress;
        QString userName;
        QString password;
    };

    ConnectionInfo();

    // The record of the embedded daemon listening on the loopback port, with
    // its built-in credential; os is the running system's name.
    static ConnectionInfo embedded(int port, const QString& user, const QString& password);

    // Reads the nine stored keys, a missing key taking its default. Throws
    // nlohmann::json::exception when a value has the wrong type. A record of
    // an earlier version without "isInternal" is internal when its display
    // name is "Embedded Rclone"; a stored "isInternal" always wins.
    static ConnectionInfo fromJson(const nlohmann::ordered_json& json);
    // Throws nlohmann::json::exception when the text is no JSON object.
    static ConnectionInfo fromJsonText(const QString& text);

    // The nine stored keys in their fixed order, after copying the edit
    // buffers into the fields.
    nlohmann::ordered_json toJson();
    QString toJsonText();

    // Takes the stored fields of other; not connected, fresh edit buffers.
    void copy(const ConnectionInfo& other);

    // The stored fields. Setting a text field also resets its edit buffer.
    bool isInternal = false;
    bool disableSSLVerification = false;
    bool useAccount = true;
    // Not stored: selected and its daemon answered the version request.
    bool connected = false;

    const QString& displayName() const { return _displayName; }
    void setDisplayName(const QString& value);
    const QString& remoteAddress() const { return _remoteAddress; }
    void setRemoteAddress(const QString& value);
    const QString& userName() const { return _userName; }
    void setUserName(const QString& value);
    const QString& password() const { return _password; }
    void setPassword(const QString& value);
    const QString& os() const { return _os; }
    // "darwin" is stored as "macos".
    void setOs(const QString& value);
    const QString& rcloneVersion() const { return _rcloneVersion; }
    void setRcloneVersion(const QString& value) { _rcloneVersion = value; }
    // With certificate checks off: the SHA-256 of the server certificate
    // accepted on first use (lower-case hex); a different one is refused
    // afterwards. Empty until a certificate was accepted. Stored under
    // "certificateSha256" only when set, so records without one keep the
    // nine-key layout.
    const QString& certificateSha256() const { return _certificateSha256; }
    void setCertificateSha256(const QString& value) { _certificateSha256 = value; }

    EditBuffers& editBuffers() { return _edit; }
    const EditBuffers& editBuffers() const { return _edit; }

    // Equality over the stored fields (not connected, not the buffers).
    bool operator==(const ConnectionInfo& other) const;
    bool operator!=(const ConnectionInfo& other) const { return !(*this == other); }

    // The class name and the stored fields, without the password.
    QString toString() const;

private:
    void applyEditBuffers();

    QString _displayName;
    QString _remoteAddress;
    QString _userName;
    QString _password;
    QString _os;
    QString _rcloneVersion;
    QString _certificateSha256;
    EditBuffers _edit;
};

using ConnectionPtr = std::shared_ptr<ConnectionInfo>;

size_t qHash(const ConnectionInfo& info, size_t seed = 0);

// Whether calls to address with useAccount would carry the credential
// unencrypted over the network: plain http to a host that is not this machine.
bool credentialsTravelInClear(const QString& address, bool useAccount);

} // namespace cirrodesk
