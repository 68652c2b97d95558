#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cirrodesk {

class Preferences;

// Secrets kept inside the preferences, each value encrypted with AES-256 in
// counter mode under a key derived from a per-installation device identifier
// and salt (both kept in the same preferences). Entries are "secure_" followed
// by the logical key. The stored form is fixed: values written by earlier runs
// and versions are read back, including those written under the earlier
// date-based device identifiers, which are moved to the current key when read.
//
// One instance per process, on the interface thread. Values are never logged.
class SecureSharedPreferences {
public:
    static constexpr int kLegacyDays = 31;

    // A store over the given preferences; makes the salt and the device
    // identifier when they are missing and derives the key. A stored value
    // that decrypts under neither the current key nor an earlier one is
    // damage: it is set aside through Preferences::dropDamagedEntries. Throws
    // std::runtime_error when the salt or identifier cannot be stored (values
    // written then could never be read again). now: the clock of the legacy
    // recovery (tests); the local time when empty.
    explicit SecureSharedPreferences(Preferences& preferences, std::function<QDateTime()> now = {});
    SecureSharedPreferences(const SecureSharedPreferences&) = delete;
    SecureSharedPreferences& operator=(const SecureSharedPreferences&) = delete;

    // The process-wide store over Preferences::instance(), set up on first
    // use (may throw as the constructor does).
    static SecureSharedPreferences& instance();
    // Drops the process-wide store (tests; call it with Preferences::resetInstance()).
    static void resetInstance();

    // Encrypts and stores the value; an empty value removes the entry. False
    // on any failure, leaving the stored value as it was.
    bool setString(const QString& key, const QString& value);
    // The value, or nullopt when it is missing or cannot be decrypted.
    std::optional<QString> getString(const QString& key);
    bool setBool(const QString& key, bool value);
    // True exactly when the value is "true" in any case; nullopt as getString.
    std::optional<bool> getBool(const QString& key);
    bool remove(const QString& key);
    // The logical keys of every stored value (never the salt or identifier).
    QStringList getKeys() const;
    // The logical keys of the values lost to damage of the preferences file
    // when the stores opened: lines that could not be read, and values that
    // no longer decrypt (then the file was kept aside and they were removed).
    QStringList lostKeys() const;
    // The damage may have taken values it left no key of (see
    // Preferences::lostUnnamedEntries).
    bool lostUnnamedValues() const;
    // Whether the value of the logical key may have been lost to that
    // damage: named among the lost, or the file was cut short before its
    // place (Preferences::mayHaveLost).
    bool mayHaveLost(const QString& key) const;
    // Removes every stored value; keeps the salt and the identifier. False as
    // soon as one removal fails.
    bool clear();

    // The stored form, exposed for tools and tests.
    // Key: SHA-256 applied 1001 times, starting from identifier + salt text.
    static QByteArray deriveKey(const QString& deviceIdentifier, const QString& salt);
    // base64(base64(iv) + ":" + base64(AES-256-CTR(PKCS#7(utf8(value))))).
    static std::optional<QString> encrypt(const QString& value, const QByteArray& key);
    // nullopt unless the text has the stored form, its padding is valid and
    // every layer decodes as strict UTF-8.
    static std::optional<QString> decrypt(const QString& stored, const QByteArray& key);
    // "mac_" + $USER + "_" + $HOSTNAME ("unknown" for an unset variable).
    static QString deviceIdentifierBase();
    // The earlier identifier of a day: base + "_" + year, month and day
    // without separators or leading zeros (7 March 2025 -> 202537).
    static QString legacyDeviceIdentifier(const QDate& date);

private:
    std::optional<QString> recoverLegacyValue(const QString& stored, const QString& salt) const;
    // Sets aside the values that neither the stored identifier and salt nor
    // the earlier identifiers decrypt (all of them when the salt is gone).
    void dropUndecryptableValues(const std::optional<QString>& salt, const std::optional<QString>& deviceId);
    std::optional<QString> readEntry(const QString& preferenceKey) const;

    Preferences& _preferences;
    std::function<QDateTime()> _now;
    QByteArray _key;
};

} // namespace cirrodesk
