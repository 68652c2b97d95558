#include "base/secure_storage.h"

#include "base/random_secret.h"

#include "base/preferences.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace cirrodesk {

namespace {

const QString kPrefix = QStringLiteral("secure_");
const QString kSaltKey = QStringLiteral("secure_salt");
const QString kDeviceIdKey = QStringLiteral("secure_device_id");
constexpr int kBlockSize = 16;
constexpr int kKeySize = 32;

std::unique_ptr<SecureSharedPreferences>& processSecureStore()
{
    static std::unique_ptr<SecureSharedPreferences> store;
    return store;
}

QString environmentOrUnknown(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("unknown");
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// AES-256 in counter mode; the IV is the initial 128-bit counter block.
// Encryption and decryption are the same operation.
std::optional<QByteArray> aes256Ctr(const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    if (key.size() != kKeySize || iv.size() != kBlockSize)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, keyBytes, ivBytes) != 1)
        return std::nullopt;
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                          int(input.size()))
        != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.resize(written + finalWritten);
    return output;
}

QByteArray pkcs7Pad(const QByteArray& data)
{
    const int padding = kBlockSize - int(data.size() % kBlockSize);
    return data + QByteArray(padding, char(padding));
}

std::optional<QByteArray> pkcs7Unpad(const QByteArray& data)
{
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        return std::nullopt;
    const int padding = quint8(data.back());
    if (padding < 1 || padding > kBlockSize)
        return std::nullopt;
    for (qsizetype i = data.size() - padding; i < data.size(); ++i) {
        if (quint8(data[i]) != padding)
            return std::nullopt;
    }
    return data.left(data.size() - padding);
}

// The IV and cipher text of a stored value, when the text has the stored form.
struct StoredParts {
    QByteArray iv;
    QByteArray cipherText;
};

std::optional<StoredParts> parseStored(const QString& stored)
{
    const auto outer = strictBase64(stored.toUtf8());
    if (!outer)
        return std::nullopt;
    const auto inner = strictUtf8(*outer);
    if (!inner)
        return std::nullopt;
    const QStringList parts = inner->split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    const auto iv = strictBase64(parts[0].toUtf8());
    const auto cipherText = strictBase64(parts[1].toUtf8());
    if (!iv || !cipherText || iv->size() != kBlockSize || cipherText->isEmpty()
        || cipherText->size() % kBlockSize != 0)
        return std::nullopt;
    return StoredParts { *iv, *cipherText };
}

std::optional<QString> decryptParts(const StoredParts& parts, const QByteArray& key)
{
    const auto padded = aes256Ctr(parts.cipherText, key, parts.iv);
    if (!padded)
        return std::nullopt;
    // A wrong key shows only here: as invalid padding or malformed text.
    const auto plain = pkcs7Unpad(*padded);
    if (!plain)
        return std::nullopt;
    return strictUtf8(*plain);
}

} // namespace

SecureSharedPreferences::SecureSharedPreferences(Preferences& preferences, std::function<QDateTime()> now)
    : _preferences(preferences)
    , _now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    _preferences.reload();
    std::optional<QString> salt = readEntry(kSaltKey);
    std::optional<QString> deviceId = readEntry(kDeviceIdKey);
    // Before a missing salt or identifier is made anew: the values written
    // under the lost ones are damage too.
    dropUndecryptableValues(salt, deviceId);
    if (!salt) {
        salt = QString::fromLatin1(secureRandomBytes(32).toBase64());
        if (!_preferences.setString(kSaltKey, *salt))
            throw std::runtime_error("The encrypted preference store cannot save its salt");
    }
    if (!deviceId || deviceId->isEmpty()) {
        // The random tail is drawn independently of the salt.
        deviceId = deviceIdentifierBase() + u'_' + QString::fromLatin1(secureRandomBytes(32).toBase64());
        if (!_preferences.setString(kDeviceIdKey, *deviceId))
            throw std::runtime_error("The encrypted preference store cannot save its device identifier");
    }
    _key = deriveKey(*deviceId, *salt);
}

SecureSharedPreferences& SecureSharedPreferences::instance()
{
    auto& store = processSecureStore();
    if (!store)
        store = std::make_unique<SecureSharedPreferences>(Preferences::instance());
    return *store;
}

void SecureSharedPreferences::resetInstance()
{
    processSecureStore().reset();
}

void SecureSharedPreferences::dropUndecryptableValues(const std::optional<QString>& salt,
                                                      const std::optional<QString>& deviceId)
{
    const bool hasSalt = salt && !salt->isEmpty();
    std::optional<QByteArray> key;
    // The key the constructor goes on with: the stored salt (even an empty
    // one) and a stored identifier.
    if (salt && deviceId && !deviceId->isEmpty())
        key = deriveKey(*deviceId, *salt);
    QStringList damaged;
    for (const QString& entry : _preferences.getKeys()) {
        if (!entry.startsWith(kPrefix) || entry == kSaltKey || entry == kDeviceIdKey)
            continue;
        const std::optional<QString> stored = readEntry(entry);
        if (stored && key && decrypt(*stored, *key))
            continue;
        if (stored && hasSalt && recoverLegacyValue(*stored, *salt))
            continue;
        damaged.append(entry);
    }
    if (!damaged.isEmpty())
        _preferences.dropDamagedEntries(damaged);
}

QStringList SecureSharedPreferences::lostKeys() const
{
    QStringList keys;
    for (const QString& entry : _preferences.lostKeys()) {
        if (entry.startsWith(kPrefix) && entry != kSaltKey && entry != kDeviceIdKey)
            keys.append(entry.mid(kPrefix.size()));
    }
    return keys;
}

bool SecureSharedPreferences::lostUnnamedValues() const
{
    return _preferences.lostUnnamedEntries();
}

bool SecureSharedPreferences::mayHaveLost(const QString& key) const
{
    return _preferences.mayHaveLost(kPrefix + key);
}

std::optional<QString> SecureSharedPreferences::readEntry(const QString& preferenceKey) const
{
    try {
        return _preferences.getString(preferenceKey);
    } catch (const PreferenceTypeError&) {
        return std::nullopt;
    }
}

bool SecureSharedPreferences::setString(const QString& key, const QString& value)
{
    if (value.isEmpty())
        return _preferences.remove(kPrefix + key);
    const std::optional<QString> stored = encrypt(value, _key);
    if (!stored)
        return false;
    return _preferences.setString(kPrefix + key, *stored);
}

std::optional<QString> SecureSharedPreferences::getString(const QString& key)
{
    _preferences.reload();
    const std::optional<QString> stored = readEntry(kPrefix + key);
    if (!stored)
        return std::nullopt;
    if (auto value = decrypt(*stored, _key))
        return value;
    const std::optional<QString> salt = readEntry(kSaltKey);
    std::optional<QString> recovered
        = salt && !salt->isEmpty() ? recoverLegacyValue(*stored, *salt) : std::optional<QString>();
    if (recovered)
        setString(key, *recovered);
    return recovered;
}

bool SecureSharedPreferences::setBool(const QString& key, bool value)
{
    return setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<bool> SecureSharedPreferences::getBool(const QString& key)
{
    const std::optional<QString> value = getString(key);
    if (!value)
        return std::nullopt;
    return value->toLower() == QLatin1String("true");
}

bool SecureSharedPreferences::remove(const QString& key)
{
    return _preferences.remove(kPrefix + key);
}

QStringList SecureSharedPreferences::getKeys() const
{
    _preferences.reload();
    QStringList keys;
    for (const QString& entry : _preferences.getKeys()) {
        if (entry.startsWith(kPrefix) && entry != kSaltKey && entry != kDeviceIdKey)
            keys.append(entry.mid(kPrefix.size()));
    }
    return keys;
}

bool SecureSharedPreferences::clear()
{
    for (const QString& key : getKeys()) {
        if (!remove(key))
            return false;
    }
    return true;
}

std::optional<QString> SecureSharedPreferences::recoverLegacyValue(const QString& stored, const QString& salt) const
{
    const std::optional<StoredParts> parts = parseStored(stored);
    if (!parts)
        return std::nullopt;
    const QDateTime now = _now();
    for (int offset = 0; offset < kLegacyDays; ++offset) {
        const QDate day = now.addSecs(-qint64(offset) * 86400).toLocalTime().date();
        const QByteArray key = deriveKey(legacyDeviceIdentifier(day), salt);
        if (auto value = decryptParts(*parts, key))
            return value;
    }
    return std::nullopt;
}

QByteArray SecureSharedPreferences::deriveKey(const QString& deviceIdentifier, const QString& salt)
{
    QByteArray digest = QCryptographicHash::hash((deviceIdentifier + salt).toUtf8(), QCryptographicHash::Sha256);
    for (int i = 0; i < 1000; ++i)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return digest;
}

std::optional<QString> SecureSharedPreferences::encrypt(const QString& value, const QByteArray& key)
{
    const QByteArray iv = secureRandomBytes(kBlockSize);
    const auto cipherText = aes256Ctr(pkcs7Pad(value.toUtf8()), key, iv);
    if (!cipherText)
        return std::nullopt;
    const QByteArray inner = iv.toBase64() + ':' + cipherText->toBase64();
    return QString::fromLatin1(inner.toBase64());
}

std::optional<QString> SecureSharedPreferences::decrypt(const QString& stored, const QByteArray& key)
{
    const std::optional<StoredParts> parts = parseStored(stored);
    if (!parts)
        return std::nullopt;
    return decryptParts(*parts, key);
}

QString SecureSharedPreferences::deviceIdentifierBase()
{
    return QStringLiteral("mac_") + environmentOrUnknown("USER") + u'_' + environmentOrUnknown("HOSTNAME");
}

QString SecureSharedPreferences::legacyDeviceIdentifier(const QDate& date)
{
    return deviceIdentifierBase() + u'_' + QString::number(date.year()) + QString::number(date.month())
        + QString::number(date.day());
}

} // namespace cirrodesk
