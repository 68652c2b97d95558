#include "lifecycle/app_lock_password.h"

#include "base/random_secret.h"

#include "base/dprint.h"
#include "base/secure_storage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

const QString AppLockPassword::kEnabledKey = QStringLiteral("tovir.appLockEnabled");
const QString AppLockPassword::kPasswordKey = QStringLiteral("tovir.appLockPassword");
const QString AppLockPassword::kHashPrefix = QStringLiteral("pbkdf2-sha256$");

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMaxIterations = 10000000;

QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterationCount, int length)
{
    QByteArray out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterationCount, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

std::optional<ParsedHash> parseHash(const QString& stored)
{
    if (!stored.startsWith(AppLockPassword::kHashPrefix))
        return std::nullopt;
    const QStringList parts = stored.mid(AppLockPassword::kHashPrefix.size()).split(u'$');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok = false;
    const int count = parts[0].toInt(&ok);
    if (!ok || count < 1 || count > kMaxIterations)
        return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.isEmpty())
        return std::nullopt;
    return ParsedHash { count, salt.decoded, hash.decoded };
}

} // namespace

QString AppLockPassword::hash(const QString& password, int iterationCount)
{
    const QByteArray salt = secureRandomBytes(kSaltBytes);
    const QByteArray derived = derive(password.toUtf8(), salt, iterationCount, kHashBytes);
    return kHashPrefix + QString::number(iterationCount) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$'
        + QString::fromLatin1(derived.toBase64());
}

bool AppLockPassword::isHashed(const QString& stored)
{
    return parseHash(stored).has_value();
}

bool AppLockPassword::matches(const QString& stored, const QString& entry)
{
    // A missing or unreadable password opens nothing, not even an empty entry:
    // such a lock is only left by resetting the application.
    if (stored.isEmpty())
        return false;
    if (const std::optional<ParsedHash> parsed = parseHash(stored)) {
        const QByteArray derived
            = derive(entry.toUtf8(), parsed->salt, parsed->iterations, static_cast<int>(parsed->hash.size()));
        return sameBytes(derived, parsed->hash);
    }
    // A plain value: compare digests, so the time does not follow the texts.
    const QByteArray a = QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(entry.toUtf8(), QCryptographicHash::Sha256);
    return sameBytes(a, b);
}

bool AppLockPassword::store(SecureSharedPreferences& store, const QString& password)
{
    if (password.isEmpty())
        return store.remove(kPasswordKey);
    return store.setString(kPasswordKey, hash(password));
}

QString AppLockPassword::storedValue(SecureSharedPreferences& store)
{
    return store.getString(kPasswordKey).value_or(QString());
}

bool AppLockPassword::lockOnAtStart(SecureSharedPreferences& store)
{
    // A switch lost to damage of the preferences file (its line unreadable,
    // or the file cut short before it) is taken as on when there may have
    // been a password to go with it (kept, lost too, or lost with the rest
    // of a file cut short), and stored as on again: the lock holds on this
    // and every later start until it is unlocked or the application is
    // reset. A file cut after the switch's place shows whether it was there.
    std::optional<bool> on = store.getBool(kEnabledKey);
    if (!on && store.mayHaveLost(kEnabledKey)
        && (store.mayHaveLost(kPasswordKey) || store.lostUnnamedValues() || !storedValue(store).isEmpty())) {
        appLogWarning(QStringLiteral("App lock: its switch was lost to damage of the preferences file; the lock stays "
                                     "on"));
        store.setBool(kEnabledKey, true);
        on = true;
    }
    if (!on.value_or(false))
        return false;
    // Without a usable password the lock still holds: no entry matches it,
    // so only resetting the application opens it.
    if (storedValue(store).isEmpty())
        appLogWarning(QStringLiteral("App lock: the lock is on but its password is missing or unreadable; "
                                     "only resetting the application opens it"));
    return true;
}

QCoro::Task<bool> AppLockPassword::verify(SecureSharedPreferences& store, QString entry)
{
    const QString stored = storedValue(store);
    const bool plain = !stored.isEmpty() && !isHashed(stored);
    const int count = iterations;
    struct Outcome {
        bool matched = false;
        QString migrated;
    };
    QFuture<Outcome> work = QtConcurrent::run([stored, entry, plain, count] {
        Outcome outcome;
        outcome.matched = matches(stored, entry);
        if (outcome.matched && plain)
            outcome.migrated = hash(entry, count);
        return outcome;
    });
    const Outcome outcome = co_await work;
    if (outcome.matched && !outcome.migrated.isEmpty()) {
        if (store.setString(kPasswordKey, outcome.migrated))
            appLogInfo(QStringLiteral("App lock: the stored password was moved to its hashed form"));
        else
            appLogWarning(QStringLiteral("App lock: the stored password could not be moved to its hashed form"));
    }
    co_return outcome.matched;
}

std::chrono::milliseconds AppLockAttempts::delayAfter(int failures)
{
    if (failures < 2)
        return std::chrono::milliseconds(0);
    const int exponent = std::min(failures - 2, 5);
    return std::min(std::chrono::milliseconds(1000LL << exponent), std::chrono::milliseconds(30000));
}

} // namespace cirrodesk
