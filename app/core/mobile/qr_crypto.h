#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace cirrodesk {

// What the phone receives: the remote configuration in rclone.conf form with
// its creation and expiry times. It travels gzip-compressed and encrypted
// under a key derived from a six-digit PIN, cut into QR frames.

inline constexpr int kQrPayloadVersion = 1;
inline constexpr int kQrPayloadLifetimeSeconds = 5 * 60;
// Ciphertext bytes that one frame carries; the phone app relies on it.
inline constexpr int kQrChunkBytes = 1700;
inline constexpr int kQrMaxFrames = 255;
inline constexpr int kQrPbkdf2Iterations = 100000;

struct QrPairingPayload {
    int v = kQrPayloadVersion;
    QDateTime createdAt;
    QDateTime expiresAt;
    QString ini;

    // A payload created now, expiring after the payload lifetime.
    static QrPairingPayload create(const QString& ini, const QDateTime& now = QDateTime::currentDateTime());
    // {"v","created_at","expires_at","ini"} in this order.
    nlohmann::ordered_json toJson() const;
    // The compact JSON text (no whitespace, non-ASCII left as UTF-8).
    QByteArray toJsonText() const;
};

// What the background worker receives.
struct EncryptArgs {
    QrPairingPayload payload;
    QString pin;
};

// A payload that cannot be cut into frames.
class QrFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Six decimal digits with leading zeros, from the system's secure random source.
QString generatePin();

// UTC ISO-8601 with milliseconds, three more microsecond digits when they are
// not zero, and "Z".
QString qrTimestamp(const QDateTime& time);

// PBKDF2-HMAC-SHA256 over the PIN's UTF-8 bytes, 32 bytes.
QByteArray deriveQrKey(const QString& pin, const QByteArray& salt);

// The frames of one ciphertext (tag included), Base64 texts in frame order:
// one single frame up to kQrChunkBytes, multi frames above; throws
// QrFormatError past kQrMaxFrames frames.
QStringList buildQrFrames(const QByteArray& ciphertext, const QByteArray& salt, const QByteArray& nonce,
                          const QByteArray& transferId);

// Compresses, encrypts with AES-256-GCM under a fresh salt and nonce and cuts
// into frames with a fresh transfer id. Nothing of it is kept or logged.
QStringList encryptPayload(const QrPairingPayload& payload, const QString& pin);
// The background worker's entry point.
QStringList encryptPayloadBg(const EncryptArgs& args);

} // namespace cirrodesk
