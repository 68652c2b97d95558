#pragma once

#include "base/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace cirrodesk {

class SecureSharedPreferences;

// The app-lock password as kept in the encrypted store: never the password
// itself but "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in
// base64), a salted PBKDF2-HMAC-SHA256 of its UTF-8 bytes. A plain value left
// by an earlier version is still accepted and is replaced by its hash on the
// first successful unlock.
class AppLockPassword {
public:
    static const QString kEnabledKey;  // "tovir.appLockEnabled"
    static const QString kPasswordKey; // "tovir.appLockPassword"
    static const QString kHashPrefix;  // "pbkdf2-sha256$"

    // Iterations of new hashes; stored ones keep their own count.
    static inline int iterations = 600000;

    // The stored form of password with a fresh random salt.
    static QString hash(const QString& password, int iterationCount = iterations);
    // Whether stored has the hashed form (otherwise it is a plain value).
    static bool isHashed(const QString& stored);
    // Whether the entry is the password stored. Exact: no trimming, case
    // counts. Takes time that does not depend on where the texts differ.
    // Slow for hashed values (runs the whole derivation).
    static bool matches(const QString& stored, const QString& entry);

    // Stores the hash of password; an empty password removes the entry.
    static bool store(SecureSharedPreferences& store, const QString& password);
    // The stored value, empty when absent or unreadable.
    static QString storedValue(SecureSharedPreferences& store);
    // The switch on: the lock is on at start, also when the stored password
    // is missing or unreadable (then only resetting the application opens it).
    // A switch lost to damage of the preferences file counts as on (and is
    // stored so) when a password may have gone with it, kept or lost.
    static bool lockOnAtStart(SecureSharedPreferences& store);

    // Checks the entry against the encrypted store without blocking the
    // interface thread (the derivation runs on a worker). On success a plain
    // stored value is replaced by its hash.
    static QCoro::Task<bool> verify(SecureSharedPreferences& store, QString entry);
};

// Failed attempts in a row and the wait before the next check: none after
// the first failure, then 1 s doubling up to 30 s. A success resets the count.
class AppLockAttempts {
public:
    static inline int failures = 0;
    static std::chrono::milliseconds delayAfter(int failures);
    // Replaceable in tests.
    static inline Hook<std::chrono::milliseconds(int failures)> delayFor { "AppLockAttempts::delayFor", realDefault, &AppLockAttempts::delayAfter };
};

} // namespace cirrodesk
