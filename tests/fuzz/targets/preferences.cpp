// The preferences file as it lies on disk (the INI text is the input): every
// key read with every getter, and the encrypted store's values decrypted.
#include "fuzz_support.h"

#include "base/preferences.h"
#include "base/secure_storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_preferences.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(fuzz::inputBytes(data, size));
    }
    Preferences preferences(path);
    for (const QString& key : preferences.getKeys()) {
        try {
            (void)preferences.getString(key);
        } catch (const PreferenceTypeError&) {
        }
        try {
            (void)preferences.getBool(key);
        } catch (const PreferenceTypeError&) {
        }
        try {
            (void)preferences.getInt(key);
        } catch (const PreferenceTypeError&) {
        }
        try {
            (void)preferences.getDouble(key);
        } catch (const PreferenceTypeError&) {
        }
        try {
            (void)preferences.getStringList(key);
        } catch (const PreferenceTypeError&) {
        }
    }
    try {
        SecureSharedPreferences secure(preferences, [] { return QDateTime(QDate(2026, 12, 19), QTime(12, 0)); });
        // The program reads a handful of secure values at a time.
        const QStringList keys = secure.getKeys();
        for (qsizetype i = 0; i < keys.size() && i < 4; ++i) {
            (void)secure.getString(keys[i]);
            (void)secure.getBool(keys[i]);
        }
    } catch (const std::runtime_error&) {
        // The store cannot save its salt into a file that cannot be written.
    }
    static const QByteArray key = SecureSharedPreferences::deriveKey(QStringLiteral("device"), QStringLiteral("salt"));
    (void)SecureSharedPreferences::decrypt(fuzz::inputText(data, size), key);
    return 0;
}
