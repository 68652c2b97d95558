/*
 * Turns a pairing payload and a PIN into Base64 texts ready to be shown as QR codes.
 * encryptPayload drives the path: derive the key from the PIN and a new salt, serialise and
 * compress the JSON, encrypt it, then cut the ciphertext into frames. Compression has to come
 * before encryption, because ciphertext does not compress. Salt and nonce travel unencrypted in
 * each frame, since the receiver needs them with the PIN to decrypt.
 */
#include "mobile/qr_crypto.h"

#include "base/gzip.h"
#include "base/random_secret.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace cirrodesk {

namespace {

constexpr int kQrSaltBytes = 16;
constexpr int kQrNonceBytes = 12;
constexpr int kQrTagBytes = 16;
constexpr int kQrTransferIdBytes = 16;
// First byte of a frame, which tells the receiver which of the two layouts in buildQrFrames
// follows.
constexpr char kQrSingleFrame = 0x01;
constexpr char kQrMultiFrame = 0x03;

// Returns the ciphertext with its 16-byte tag appended. OpenSSL gets key and nonce as bare
// pointers, so they must hold at least 32 and 12 bytes. Any failing step throws
// std::runtime_error, so no partial output reaches the caller.
QByteArray qrAesGcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("Could not start the encryption");
    QByteArray out(plain.size() + kQrTagBytes, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The && chain stops at the first failure.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kQrNonceBytes, nullptr) == 1
              && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
              && EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                   static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), o + total, &len) == 1;
    total += len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kQrTagBytes, o + total) == 1;
    if (!ok) throw std::runtime_error("Encryption failed");
    out.resize(total + kQrTagBytes);
    return out;
}

} // namespace

QrPairingPayload QrPairingPayload::create(const QString& ini, const QDateTime& now) {
    QrPairingPayload p;
    p.createdAt = now;
    p.expiresAt = now.addSecs(kQrPayloadLifetimeSeconds);
    p.ini = ini;
    return p;
}

nlohmann::ordered_json QrPairingPayload::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["v"] = v;
    j["created_at"] = qrTimestamp(createdAt).toStdString();
    j["expires_at"] = qrTimestamp(expiresAt).toStdString();
    j["ini"] = ini.toStdString();
    return j;
}

QByteArray QrPairingPayload::toJsonText() const {
    // Compact, UTF-8 unescaped (dump's defaults); an invalid sequence is replaced
    // rather than failing the transfer.
    const std::string text = toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString generatePin() {
    // Rejection sampling keeps every PIN equally likely.
    constexpr quint32 kRange = 1000000;
    // The largest multiple of a million that fits: 4294 * 1000000 = 4294000000. Values from there
    // up are drawn again, as they would favour low PINs. A draw of 4293000042 gives "000042".
    constexpr quint32 kLimit = (0xFFFFFFFFu / kRange) * kRange;
    for (;;) {
        const QByteArray bytes = secureRandomBytes(4);
        quint32 n = 0;
        std::memcpy(&n, bytes.constData(), 4);
        if (n < kLimit) return QStringLiteral("%1").arg(n % kRange, 6, 10, QLatin1Char('0'));
    }
}

QString qrTimestamp(const QDateTime& time) {
    // QDateTime keeps milliseconds only, so the microsecond digits are always
    // zero and never written.
    return time.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The same PIN gives a different key for each salt, so the receiver must use the salt from the
// frame.
QByteArray deriveQrKey(const QString& pin, const QByteArray& salt) {
    const QByteArray pinBytes = pin.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pinBytes.constData(), static_cast<int>(pinBytes.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          kQrPbkdf2Iterations, EVP_sha256(), static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        throw std::runtime_error("Key derivation failed");
    return key;
}

QStringList buildQrFrames(const QByteArray& ciphertext, const QByteArray& salt, const QByteArray& nonce,
                          const QByteArray& transferId) {
    // The size compared here includes the tag. The single layout is marker, salt, nonce,
    // ciphertext, and transferId is not used.
    if (ciphertext.size() <= kQrChunkBytes) {
        QByteArray frame;
        frame.reserve(1 + salt.size() + nonce.size() + ciphertext.size());
        frame.append(kQrSingleFrame).append(salt).append(nonce).append(ciphertext);
        return {QString::fromLatin1(frame.toBase64())};
    }
    // Rounds up: 3500 bytes make 3 frames of 1700, 1700 and 100 bytes. The limit of 255 lets the
    // count fit the single byte it gets in each frame.
    const qsizetype count = (ciphertext.size() + kQrChunkBytes - 1) / kQrChunkBytes;
    if (count > kQrMaxFrames) throw QrFormatError("Payload too large for multi-QR (>255 chunks)");
    QStringList frames;
    frames.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray frame;
        // With the sizes encryptPayload uses, a full frame is 1 + 16 + 1 + 1 + 16 + 12 + 1700 =
        // 1747 bytes, or 2332 Base64 characters. Count, index and transfer id let frames be
        // collected in any order.
        frame.append(kQrMultiFrame)
            .append(transferId)
            .append(static_cast<char>(count))
            .append(static_cast<char>(i))
            .append(salt)
            .append(nonce)
            .append(ciphertext.mid(i * kQrChunkBytes, kQrChunkBytes));
        frames.append(QString::fromLatin1(frame.toBase64()));
    }
    return frames;
}

QStringList encryptPayload(const QrPairingPayload& payload, const QString& pin) {
    const QByteArray salt = secureRandomBytes(kQrSaltBytes);
    const QByteArray key = deriveQrKey(pin, salt);
    // Reusing a nonce under one key breaks AES-GCM, so both salt and nonce are drawn anew for each
    // call.
    const QByteArray nonce = secureRandomBytes(kQrNonceBytes);
    const QByteArray plain = gzipCompress(payload.toJsonText());
    const QByteArray ciphertext = qrAesGcmEncrypt(key, nonce, plain);
    const QByteArray transferId =
        ciphertext.size() > kQrChunkBytes ? secureRandomBytes(kQrTransferIdBytes) : QByteArray();
    return buildQrFrames(ciphertext, salt, nonce, transferId);
}

QStringList encryptPayloadBg(const EncryptArgs& args) {
    return encryptPayload(args.payload, args.pin);
}

} // namespace cirrodesk
