// The session restore: the stored session, else a sign-in with the saved
// password.

#include "photo_library/icloud_library.h"

#include "base/dprint.h"
#include "base/secure_storage.h"
#include "photo_library/icloud_library_steps.h"

namespace cirrodesk {

namespace {

// The store given by the options goes before the shared instance.
SecureSharedPreferences& icloudSecureStore(const ICloudLibrary& holders)
{
    return holders.options().secureStore ? holders.options().secureStore() : SecureSharedPreferences::instance();
}

// An empty domain falls back to "com"; an empty client id is passed on as none.
std::shared_ptr<ICloudAuth> makeICloudAuth(const QString& domain, const QString& clientId,
                                           const ICloudAuthSettings& settings)
{
    std::optional<QString> id;
    if (!clientId.isEmpty())
        id = clientId;
    // deleteLater: the client may be let go from inside one of its replies.
    return std::shared_ptr<ICloudAuth>(new ICloudAuth(domain.isEmpty() ? QStringLiteral("com") : domain, id, settings),
                                       [](ICloudAuth* auth) { auth->deleteLater(); });
}

// Errors that end the restore at once, without a sign-in by password.
bool isAccountGate(ICloudErrorType type)
{
    return type == ICloudErrorType::termsUpdateNeeded || type == ICloudErrorType::accountRepairNeeded;
}

} // namespace

// Gives true only once the library is set up. The QPointer turns null if the library is destroyed
// during a wait, so requireHolders must run after each co_await before holders is used again.
QCoro::Task<bool> runICloudRestoreBody(QPointer<ICloudLibrary> holders)
{
    requireHolders(holders);
    SecureSharedPreferences& store = icloudSecureStore(*holders);
    const std::optional<QString> text = store.getString(kICloudSessionStoreKey);
    if (!text || text->isEmpty())
        co_return false;
    // Text that is no valid session throws out of the coroutine; the password is not tried then,
    // as the Apple ID for it comes from this session.
    const ICloudSession stored = ICloudSession::fromJsonText(*text);
    const ICloudAuthSettings settings = holders->options().authSettings;

    std::shared_ptr<ICloudAuth> auth = makeICloudAuth(stored.domain, stored.clientId, settings);
    const ICloudResult<bool> restored = co_await auth->restoreSession(stored);
    requireHolders(holders);
    if (restored.isSuccess()) {
        const ICloudSession current = auth->getSession();
        // The answer of setUpLibrary is final here: a false does not lead on to the password.
        co_return holders->setUpLibrary(auth, current, stored.appleId);
    }
    appLogWarning(QStringLiteral("restoreICloudSession: ") + restored.error().toString());
    if (isAccountGate(restored.error().type))
        co_return false;

    // The saved password, once: a refused one is not tried again in this
    // process (every try may lock the account or alert its devices).
    if (holders->_savedPasswordRefused)
        co_return false;
    const std::optional<QString> password = icloudSecureStore(*holders).getString(kICloudPasswordStoreKey);
    if (!password || password->isEmpty())
        co_return false;
    // A new client with the stored domain and client id, not the one whose restore has just
    // failed.
    std::shared_ptr<ICloudAuth> fresh = makeICloudAuth(stored.domain, stored.clientId, settings);
    // As the first sign-in did: this device was trusted then.
    if (stored.trustToken)
        fresh->useTrustToken(*stored.trustToken);
    const ICloudResult<ICloudAuthState> login = co_await fresh->login(stored.appleId, *password);
    requireHolders(holders);
    if (login.isFailure()) {
        appLogWarning(QStringLiteral("restoreICloudSession: sign-in with the saved password failed: ")
                      + login.error().toString());
        // A network error says nothing about the password, so a later restore may try it again;
        // after another failure it may not.
        if (login.error().type != ICloudErrorType::networkError)
            holders->_savedPasswordRefused = true;
        co_return false;
    }
    // A login can succeed without being complete. Nobody can answer a further step here, so this
    // also bars the password from later restores.
    if (login.value() != ICloudAuthState::authenticated) {
        appLogWarning(QStringLiteral("restoreICloudSession: the saved password needs the user (")
                      + toString(login.value()) + QLatin1Char(')'));
        holders->_savedPasswordRefused = true;
        co_return false;
    }
    const ICloudSession session = fresh->getSession();
    // Set up before storing: if this fails, the function leaves the stored session as it was.
    if (!holders->setUpLibrary(fresh, session, stored.appleId))
        co_return false;
    // A failed write is only logged, since the library is already set up; the store is then not
    // sure to hold the new session at the next restore.
    if (!icloudSecureStore(*holders).setString(kICloudSessionStoreKey, session.toJsonText()))
        appLogWarning(QStringLiteral("restoreICloudSession: the new session could not be stored"));
    co_return true;
}

} // namespace cirrodesk
