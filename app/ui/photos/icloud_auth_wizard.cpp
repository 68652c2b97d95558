/*
 * Takes the user from the Apple ID through an optional verification code and the storing of the
 * session to the first photo sync. The public actions check _busy and _step, then start static
 * coroutines that hold the dialog through a QPointer, because it may close while a request is
 * running. After a wait they test the pointer and _closed before touching the dialog, then update
 * its fields and call refresh() or goTo(). _auth carries the sign-in client from one step to the
 * next, and _session holds its result for storing and syncing.
 */
#include "ui/photos/icloud_auth_wizard.h"

#include "base/dprint.h"
#include "base/detached_task.h"
#include "base/secure_storage.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_first_sync.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "remotes/photo_library_store_keys.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "usage/usage_events.h"

#include <QLineEdit>

namespace cirrodesk {

namespace {

// The sign-in client lives until the request that uses it has ended, even
// when the dialog is gone by then; it is released from the event loop,
// never from inside one of its own replies.
std::shared_ptr<ICloudAuth> newWizardSignInClient()
{
    return std::shared_ptr<ICloudAuth>(new ICloudAuth(QStringLiteral("com"), std::nullopt,
                                                      ICloudAuthWizard::signInSettings()),
                                       [](ICloudAuth* auth) { auth->deleteLater(); });
}

// Whether the stored session belongs to appleId. A session that cannot be
// read belongs to no one.
bool storedSessionBelongsTo(const QString& appleId)
{
    // A missing or empty entry counts as no match, which makes storeSession() empty the cache. The
    // IDs are compared without outer spaces and without regard to case, so "Ann" and " ann " are
    // the same account.
    const std::optional<QString> stored = SecureSharedPreferences::instance().getString(kICloudSessionStoreKey);
    if (!stored || stored->isEmpty())
        return false;
    try {
        return ICloudSession::fromJsonText(*stored).appleId.trimmed().compare(appleId.trimmed(), Qt::CaseInsensitive)
            == 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

ICloudAuthWizard::~ICloudAuthWizard()
{
    // Covers a dialog destroyed without passing through done(). After done() the fields are empty
    // and _sync is null, so this repeats nothing.
    clearFields();
    if (_sync && !_inBackground)
        _sync->cancel();
}

QCoro::Task<bool> ICloudAuthWizard::show(QWidget* context)
{
    const int result = co_await presentAndWait(new ICloudAuthWizard(context));
    // Accepted comes from finishWizard() or runInBackground(); closing the dialog in another way
    // gives false.
    co_return result == QDialog::Accepted;
}

QString ICloudAuthWizard::errorText(const ICloudError& error, const AppLocalizations& texts)
{
    switch (error.type) {
    case ICloudErrorType::invalidCredentials:
        return texts.iCloudPhotosInvalidCredentials();
    case ICloudErrorType::accountLocked:
        return texts.iCloudPhotosAccountLocked();
    case ICloudErrorType::rateLimited:
        return texts.iCloudPhotosRateLimited();
    case ICloudErrorType::networkError:
        return texts.iCloudPhotosServiceUnavailable();
    case ICloudErrorType::accessDenied:
        return texts.iCloudPhotosAccessDenied();
    case ICloudErrorType::termsUpdateNeeded:
        return texts.iCloudPhotosTermsUpdateNeeded();
    case ICloudErrorType::accountRepairNeeded:
        return texts.iCloudPhotosAccountRepairNeeded();
    // These three have no text of their own and fall through to the message carried by the error.
    // With no default label, the compiler can point out an enumerator added later.
    case ICloudErrorType::sessionExpired:
    case ICloudErrorType::domainRedirect:
    case ICloudErrorType::unknown:
        break;
    }
    return error.message;
}

void ICloudAuthWizard::done(int result)
{
    // Closing can be asked for more than once, for instance by the end of the sync and by the
    // user; the first result counts. _closed is set before the cleanup, so a coroutine that
    // resumes later leaves the dialog alone.
    if (_closed)
        return;
    _closed = true;
    // Closed while the first sync runs in view: it stops, and the shared
    // state no longer shows a running sync. A sync sent to the background
    // is no longer held here.
    if (_sync && !_inBackground)
        _sync->cancel();
    _sync = nullptr;
    // Releases the dialog's share alone. A request still running holds its own shared pointer, so
    // the client lives until that request ends.
    _auth.reset();
    clearFields();
    CustomDialog::done(result);
}

void ICloudAuthWizard::clearFields()
{
    for (QLineEdit* field : {_appleId, _password, _code}) {
        if (field)
            field->clear();
    }
}

void ICloudAuthWizard::goTo(int step)
{
    _step = step;
    refresh();
}

void ICloudAuthWizard::fail(const ICloudError& error)
{
    _busy = false;
    _error = errorText(error, textsOf(this));
    logIcloudConnect(QStringLiteral("fail"));
    refresh();
}

// ---- Step 0: Apple ID -------------------------------------------------------

void ICloudAuthWizard::connectAccount()
{
    // Refuses a second attempt while one is running. An empty Apple ID or password is ignored
    // without a message; the ID is trimmed, the password is passed on exactly as typed.
    if (_busy || _step != appleIdStep)
        return;
    const QString appleId = _appleId->text().trimmed();
    if (appleId.isEmpty() || _password->text().isEmpty())
        return;
    runDetached(signIn(QPointer<ICloudAuthWizard>(this), appleId, _password->text()),
                QStringLiteral("Signing in to the photo library"), QPointer<QObject>(this));
}

QCoro::Task<void> ICloudAuthWizard::signIn(QPointer<ICloudAuthWizard> self, QString appleId, QString password)
{
    // Clears what an earlier attempt left behind, so that its phone list, SMS mode or error cannot
    // carry over to another account.
    self->_busy = true;
    self->_error.reset();
    self->_smsMode = false;
    self->_smsPending = false;
    self->_trustedPhones.clear();
    self->_selectedPhone.reset();
    self->_phoneSentTo.reset();
    self->_auth.reset();
    self->refresh();
    std::shared_ptr<ICloudAuth> auth;
    std::optional<ICloudResult<ICloudAuthState>> answer;
    try {
        auth = newWizardSignInClient();
        // The dialog and this coroutine share the client: the dialog needs it for the code step,
        // the coroutine needs it to survive the wait even if the dialog closes.
        self->_auth = auth;
        answer = co_await auth->login(std::move(appleId), std::move(password));
    } catch (const std::exception& e) {
        // An answer that breaks the protocol: shown as it is, never secret.
        answer = ICloudFailure { ICloudError { ICloudErrorType::unknown, QString::fromUtf8(e.what()), std::nullopt } };
    }
    // The last test drops the answer of a client the dialog no longer holds, so a late reply
    // cannot overwrite a newer attempt. After this point answer is set, either by login() or by
    // the catch block.
    if (!self || self->_closed || self->_auth != auth)
        co_return;
    const ICloudResult<ICloudAuthState>& outcome = *answer;
    if (outcome.isFailure()) {
        self->fail(outcome.error());
        co_return;
    }
    switch (outcome.value()) {
    case ICloudAuthState::authenticated:
        self->_session = auth->getSession();
        self->_busy = false;
        self->goTo(sessionStep);
        break;
    // _auth stays in place here, because the code must go to the same client that began this
    // sign-in.
    case ICloudAuthState::needs2FA:
        self->_busy = false;
        self->goTo(verificationStep);
        break;
    case ICloudAuthState::needsRepair:
        self->_busy = false;
        // The user stays on the first step with this text and can connect again.
        self->_error = textsOf(self).iCloudPhotosAccountRepairNeeded();
        self->refresh();
        break;
    }
}

// ---- Step 1: verification ---------------------------------------------------

void ICloudAuthWizard::goBack()
{
    // _auth is left alone; the next signIn() replaces it along with the SMS state.
    if (_busy || _step != verificationStep)
        return;
    _code->clear();
    _error.reset();
    goTo(appleIdStep);
}

void ICloudAuthWizard::requestSms()
{
    // _smsPending stays true after a successful send, so this does nothing more until a send fails
    // or a new sign-in starts. Another number is chosen through choosePhone(), which does not test
    // it.
    if (!_auth || _busy || _smsPending)
        return;
    runDetached(fetchPhonesAndSend(QPointer<ICloudAuthWizard>(this)), QStringLiteral("Sending a verification code by SMS"), QPointer<QObject>(this));
}

QCoro::Task<void> ICloudAuthWizard::fetchPhonesAndSend(QPointer<ICloudAuthWizard> self)
{
    // _busy is set here and stays set into sendSmsTo(), which clears it, so the user cannot start
    // another action between the two requests.
    self->_busy = true;
    self->_error.reset();
    self->_smsPending = true;
    self->refresh();
    const std::shared_ptr<ICloudAuth> auth = self->_auth;
    try {
        const QList<TrustedPhoneNumber> phones = co_await auth->getTrustedPhoneNumbers();
        if (!self || self->_closed)
            co_return;
        // An empty list leaves the earlier selection untouched; if there was none, sendSmsTo()
        // falls back to its default ID.
        if (!phones.isEmpty()) {
            std::optional<TrustedPhoneNumber> chosen;
            for (const TrustedPhoneNumber& phone : phones) {
                // Keeps the number chosen earlier if its ID is still listed, taking the fresh
                // entry; otherwise the first number in the list is used.
                if (self->_selectedPhone && phone.id == self->_selectedPhone->id)
                    chosen = phone;
            }
            self->_trustedPhones = phones;
            self->_selectedPhone = chosen ? chosen : phones.first();
        }
        co_await sendSmsTo(self, self->_selectedPhone);
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("iCloud: SMS request failed: ") + QString::fromUtf8(e.what()));
        if (!self || self->_closed)
            co_return;
        self->_busy = false;
        self->_smsPending = false;
        self->_error = textsOf(self).iCloudPhotosSMSFailed();
        self->refresh();
    }
}

void ICloudAuthWizard::choosePhone(int index)
{
    // An index of -1, which a combo box reports for no selection, is ignored. With three phones, 0
    // to 2 are accepted.
    if (_busy || index < 0 || index >= _trustedPhones.size())
        return;
    _selectedPhone = _trustedPhones.at(index);
    // sendSmsTo() clears _busy but does not set it, so it has to be set before the task starts.
    _busy = true;
    _error.reset();
    refresh();
    runDetached(sendSmsTo(QPointer<ICloudAuthWizard>(this), _selectedPhone), QStringLiteral("Sending a verification code by SMS"), QPointer<QObject>(this));
}

QCoro::Task<void> ICloudAuthWizard::sendSmsTo(QPointer<ICloudAuthWizard> self, std::optional<TrustedPhoneNumber> phone)
{
    if (!self)
        co_return;
    const std::shared_ptr<ICloudAuth> auth = self->_auth;
    // Without a client there is nothing to send with; the flags set by the caller are undone so
    // the dialog does not stay busy.
    if (!auth) {
        self->_busy = false;
        self->_smsPending = false;
        self->refresh();
        co_return;
    }
    bool sent = false;
    try {
        // With no known phone the request uses ID 1. verify() uses the same fallback, so the code
        // is checked against the ID it was requested for.
        const auto phoneId = phone ? phone->id : 1;
        const ICloudResult<bool> result = co_await auth->requestSMS2FA(phoneId);
        sent = result.isSuccess();
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("iCloud: SMS request failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || self->_closed)
        co_return;
    self->_busy = false;
    if (sent) {
        // These two are set on success alone. If a later send fails they keep their values, so a
        // code from an earlier message can still be submitted for the phone it went to.
        self->_smsMode = true;
        self->_phoneSentTo = phone;
        self->_smsPending = true;
        self->_error.reset();
    } else {
        self->_smsPending = false;
        self->_error = textsOf(self).iCloudPhotosSMSFailed();
    }
    self->refresh();
}

void ICloudAuthWizard::submitCode()
{
    if (_busy || _step != verificationStep || !_auth)
        return;
    const QString code = _code->text().trimmed();
    // Anything but six characters after trimming is ignored without a message: " 123456 " goes
    // through, "12345" does not. Whether they are digits is not tested here.
    if (code.size() != 6)
        return;
    runDetached(verify(QPointer<ICloudAuthWizard>(this), code), QStringLiteral("Checking a verification code"), QPointer<QObject>(this));
}

QCoro::Task<void> ICloudAuthWizard::verify(QPointer<ICloudAuthWizard> self, QString code)
{
    self->_busy = true;
    self->_error.reset();
    self->refresh();
    const std::shared_ptr<ICloudAuth> auth = self->_auth;
    // A placeholder that counts as failure; both the submit calls and the catch block replace it
    // before it is read.
    ICloudResult<bool> result = ICloudFailure {};
    try {
        // A code sent by SMS is checked by a different call, which also needs the phone's ID.
        if (self->_smsMode) {
            const auto phoneId = self->_phoneSentTo ? self->_phoneSentTo->id : 1;
            result = co_await auth->submitSMS2FACode(std::move(code), phoneId);
        } else {
            result = co_await auth->submit2FACode(std::move(code));
        }
    } catch (const std::exception& e) {
        result = ICloudFailure { ICloudError { ICloudErrorType::unknown, QString::fromUtf8(e.what()), std::nullopt } };
    }
    // Same rule as in signIn(): a closed dialog or a replaced client makes the answer worthless.
    if (!self || self->_closed || self->_auth != auth)
        co_return;
    if (result.isFailure()) {
        self->fail(result.error());
        co_return;
    }
    // Read after the code was accepted, so it is the session as it stands once verification is
    // complete.
    self->_session = auth->getSession();
    self->_busy = false;
    self->goTo(sessionStep);
}

// ---- Step 2: session options ------------------------------------------------

void ICloudAuthWizard::saveSession()
{
    if (_busy || _step != sessionStep || !_session)
        return;
    runDetached(storeSession(QPointer<ICloudAuthWizard>(this)), QStringLiteral("Storing the photo library session"), QPointer<QObject>(this));
}

QCoro::Task<void> ICloudAuthWizard::storeSession(QPointer<ICloudAuthWizard> self)
{
    self->_busy = true;
    self->_error.reset();
    self->refresh();
    // A copy, so the rest of the coroutine works on one fixed session across the wait below.
    const ICloudSession session = *self->_session;
    // A session without a photo database would be stored only to fail every
    // later sync.
    if (!hasUsableICloudDatabase(session)) {
        appLogWarning(QStringLiteral("iCloud: the sign-in gave no usable photo database address; nothing stored"));
        self->_busy = false;
        self->_error = textsOf(self).iCloudPhotosNoDatabase();
        self->refresh();
        co_return;
    }
    // Another account's photos never mix with this one's: unless the stored
    // session is this Apple ID's, the cache starts empty.
    if (!storedSessionBelongsTo(session.appleId)) {
        try {
            // Runs before this method writes to the store: a failure ends the step with nothing
            // new saved. The comparison above also has to come first, as writing the new session
            // would make it match.
            co_await clearICloudCacheForNewAccount(&ICloudLibrary::instance());
        } catch (const std::exception& e) {
            appLogError(QStringLiteral("iCloud: cannot empty the photo cache: ") + QString::fromUtf8(e.what()));
            if (!self || self->_closed)
                co_return;
            self->_busy = false;
            self->_error = QString::fromUtf8(e.what());
            self->refresh();
            co_return;
        }
        // Closing empties the password field, so going on from here could store an empty password
        // as well as a session the user gave up.
        if (!self || self->_closed)
            co_return;
    }
    SecureSharedPreferences& secure = SecureSharedPreferences::instance();
    // Each write depends on the one before. If the session is stored but the password is not,
    // stored ends up false and both entries are removed below. When the user does not keep the
    // password, one saved earlier is deleted.
    bool stored = secure.setString(kICloudSessionStoreKey, session.toJsonText());
    if (stored && self->_savePasswordChosen)
        stored = secure.setString(kICloudPasswordStoreKey, self->_password->text());
    else if (stored)
        stored = secure.remove(kICloudPasswordStoreKey);
    if (!stored) {
        // Nothing half-stored is left for the next start to restore.
        secure.remove(kICloudSessionStoreKey);
        secure.remove(kICloudPasswordStoreKey);
        appLogError(QStringLiteral("iCloud: the session could not be stored in the encrypted store"));
        self->_busy = false;
        self->_error = textsOf(self).iCloudPhotosSessionNotStored();
        self->refresh();
        co_return;
    }
    self->_busy = false;
    self->goTo(syncStep);
    // Started after goTo(), so progress arrives when the sync page is already the current step.
    self->startSync();
}

// ---- Step 3: the first sync -------------------------------------------------

void ICloudAuthWizard::startSync()
{
    if (!_session)
        return;
    // Not given the dialog as an owner, since it may have to go on after the dialog is gone. _sync
    // is a QPointer and turns null if the object is deleted first.
    auto* sync = new ICloudFirstSync(*_session, _auth);
    _sync = sync;
    const QPointer<ICloudAuthWizard> self(this);
    connect(sync, &ICloudFirstSync::progressed, this, [self](qint64 fetched, qint64 total) {
        if (!self || self->_closed)
            return;
        self->_fetched = fetched;
        // The total stays at its initial -1 until a real one arrives: a report of (50, 0) changes
        // the fetched count alone, (100, 2000) sets both.
        if (total > 0)
            self->_total = total;
        self->refresh();
    });
    connect(sync, &ICloudFirstSync::ended, this, [self](std::optional<QString> error) {
        if (!self || self->_closed)
            return;
        // Dropped before finishWizard() can close the dialog, so done() does not cancel a sync
        // that has already ended.
        self->_sync = nullptr;
        self->_syncFinished = true;
        if (error)
            self->_error = *error;
        self->refresh();
        // After an error the dialog stays open with the message. On success it closes by itself,
        // and this comes last because accept() ends the dialog's work.
        if (!error)
            self->finishWizard();
    });
    sync->start();
}

void ICloudAuthWizard::setupRemote()
{
    // Both finishing and going to the background come through here; the flag lets the setup run
    // once per dialog.
    if (_remoteSetUp || !_session)
        return;
    _remoteSetUp = true;
    ICloudFirstSync::setUpRemote(*_session);
}

void ICloudAuthWizard::finishWizard()
{
    setupRemote();
    if (!_closed)
        accept();
}

void ICloudAuthWizard::runInBackground()
{
    // Once the sync has ended, with or without an error, there is nothing left to hand off.
    if (_step != syncStep || _syncFinished)
        return;
    setupRemote();
    // The sync goes on without the dialog; nothing is shown at its end.
    if (_sync) {
        // The connections must go first: otherwise the end of the sync would still call
        // finishWizard() on a dialog that is closing.
        disconnect(_sync, nullptr, this, nullptr);
        _sync->handOff();
    }
    // Both are set before accept(), because done() cancels a sync that the dialog still holds and
    // that is not marked as in the background.
    _sync = nullptr;
    _inBackground = true;
    accept();
}

} // namespace cirrodesk
