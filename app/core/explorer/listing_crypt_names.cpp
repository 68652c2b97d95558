/*
 * Translates the row names of a listing between their plain and stored forms and derives the id
 * under which two panels recognise the same folder. When the view state finishes a load,
 * onStateChanged takes the folder's crypt context and starts resolve, a coroutine that asks the
 * API to decode or encode the names. Its results land in the hashes and the pairing id, which
 * decoration, pairingName and isPaired read for each row. After each wait resolve checks that the
 * object still exists and the load is still the latest, so a late answer for an earlier folder is
 * dropped.
 */
#include "explorer/listing_crypt_names.h"

#include "base/detached_task.h"
#include "explorer/explorer_list_view_state.h"
#include "explorer/folder_listing.h"
#include "file_ops/crypt_name_resolver.h"
#include "file_ops/crypt_pairing_provider.h"
#include "rc/api_config.h"
#include "rc/file_item.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

ListingCryptNames::ListingCryptNames(ExplorerListViewState* state, QObject* parent)
    : QObject(parent)
    , _state(state)
{
    connect(state, &ExplorerListViewState::changed, this, &ListingCryptNames::onStateChanged);
    // A changed remote list renews the context at once, but the names stay as they are until the
    // next load, since the resolved generation is unchanged.
    connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, this, [this] {
        refreshContext();
        emit changed();
    });
    // isPaired reads the notifier's value, so a new pairing has to reach the rows as a change of
    // this object.
    connect(&CryptPairingNotifier::instance(), &ObservableNotifier::changed, this, &ListingCryptNames::changed);
    // The state may already hold a finished listing, so it is handled now. The context is taken
    // separately because onStateChanged returns early while a load is running.
    refreshContext();
    onStateChanged();
}

void ListingCryptNames::refreshContext()
{
    if (!_state)
        return;
    const FileItem& folder = _state->currentFolder();
    _context = cryptContextFor(folder.remote, folder.path);
}

CryptView ListingCryptNames::view() const
{
    if (_context.view == CryptView::encrypted && !_showDecryptedNames)
        return CryptView::none;
    return _context.view;
}

CryptRowDecoration ListingCryptNames::decoration(const FileItem& item) const
{
    if (isListingSpecialRow(item))
        return {};
    // A name that is not in the hash and a name stored without a plain form both reach the
    // decoration as no value.
    return cryptRowDecoration(_decryptedNames.value(item.name, std::nullopt), view());
}

QString ListingCryptNames::pairingName(const QString& rowName) const
{
    // On the storage side the hash is empty and the row name is returned, which already is the
    // stored name. Inside the crypt remote the encoded name is returned. If "a.txt" is stored as
    // "x1", both sides thus give "x1".
    return _encryptedNames.value(rowName, rowName);
}

bool ListingCryptNames::isPaired(const FileItem& item) const
{
    const std::optional<CryptPairingState>& pairing = CryptPairingNotifier::instance().value();
    // The id ties the pairing to one storage folder and the name to one item in it; equal names in
    // different folders do not match.
    return pairing && _pairingId && *_pairingId == pairing->id && !isListingSpecialRow(item)
        && pairing->name == pairingName(item.name);
}

void ListingCryptNames::updatePairing(const QList<FileItem>& selection) const
{
    if (!_pairingId)
        return;
    CryptPairingNotifier& notifier = CryptPairingNotifier::instance();
    if (selection.size() == 1) {
        notifier.select(*_pairingId, pairingName(selection.first().name));
        return;
    }
    // Only a pairing of this same folder is cleared, so that an empty selection here does not wipe
    // one published from an unrelated folder.
    if (notifier.value() && notifier.value()->id == *_pairingId)
        notifier.clear();
}

bool ListingCryptNames::current(int generation) const
{
    return _state && _state->loadGeneration() == generation;
}

void ListingCryptNames::onStateChanged()
{
    // The state also reports changes that are not new listings. The generation lets each finished
    // load through once, and it is recorded before resolve starts, so that changes reported
    // meanwhile do not start a second run.
    if (!_state || _state->isLoading() || _state->loadGeneration() == _resolvedGeneration)
        return;
    _resolvedGeneration = _state->loadGeneration();
    refreshContext();
    // The names are only sent to a crypt remote: a folder outside one does
    // not walk its rows for them on the interface thread.
    QStringList names;
    if (_context.cryptRemote
        && (_context.view == CryptView::encrypted || _context.view == CryptView::decrypted)) {
        const ListingRows& rows = _state->children();
        names.reserve(rows.size());
        for (qsizetype row = 0; row < rows.size(); ++row) {
            if (!rows.isSpecialRow(row))
                names.append(rows.name(row).toString());
        }
    }
    runDetached(resolve(QPointer<ListingCryptNames>(this), _resolvedGeneration, _state->currentFolder().path, names),
                QStringLiteral("Resolving encrypted names"));
}

// Static, with its arguments taken by value, because the object and the caller's variables may be
// gone when the coroutine resumes. The guarded pointer must be tested after each co_await before
// it is used.
QCoro::Task<void> ListingCryptNames::resolve(QPointer<ListingCryptNames> self, int generation, QString folderPath,
                                             QStringList names)
{
    // A copy, because refreshContext may replace the member while this coroutine waits.
    const CryptContext context = self->_context;
    const bool standard = !context.target || context.target->filenameEncryption == QStringLiteral("standard");
    const bool storage = context.view == CryptView::encrypted && context.cryptRemote.has_value();
    const QString cryptName = context.cryptRemote ? context.cryptRemote->remoteName : QString();

    // Set before the names are requested, so that view() already reports the right side during the
    // wait.
    if (self->_showDecryptedNames != (storage && standard)) {
        self->_showDecryptedNames = storage && standard;
        emit self->changed();
    }

    if (storage) {
        QHash<QString, std::optional<QString>> decoded;
        // With other name encryption nothing is requested and the hash stays empty, but the
        // pairing below still works, as it needs only the stored names.
        if (standard) {
            // A named resolver: a lambda temporary inside the co_await
            // expression would be destroyed twice by GCC 12.
            CryptNameResolver decode
                = [cryptName](QStringList batch) { return API::cryptDecode(cryptName, std::move(batch)); };
            decoded = co_await resolveTargetNames(names, std::move(decode));
            if (!self || !self->current(generation))
                co_return;
        }
        self->_decryptedNames = std::move(decoded);
        self->_pairingPath = folderPath;
        self->_pairingId = cryptPairingId(cryptName, folderPath);
        self->_encryptedNames.clear();
        emit self->changed();
        emit self->resolved();
        co_return;
    }
    self->_decryptedNames.clear();
    if (context.view != CryptView::decrypted || !context.cryptRemote) {
        self->_pairingId.reset();
        self->_pairingPath.reset();
        self->_encryptedNames.clear();
        emit self->changed();
        emit self->resolved();
        co_return;
    }

    // Inside the crypt remote: the storage path of this folder and the
    // stored names of its rows.
    const QString targetPath = context.target ? context.target->path : QString();
    QString storagePath = targetPath;
    const QStringList segments = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) {
        const std::optional<QStringList> encoded = co_await API::cryptEncode(cryptName, segments);
        if (!self || !self->current(generation))
            co_return;
        // With target path "vault", folder "a/b" and encoded segments "p" and "q", the storage
        // path becomes "vault/p/q"; without a target path it is "p/q".
        if (encoded && encoded->size() == segments.size()) {
            const QString joined = encoded->join(QLatin1Char('/'));
            storagePath = targetPath.isEmpty() ? joined : targetPath + QLatin1Char('/') + joined;
        }
    }
    QHash<QString, QString> encryptedNames;
    if (!names.isEmpty()) {
        const std::optional<QStringList> encoded = co_await API::cryptEncode(cryptName, names);
        if (!self || !self->current(generation))
            co_return;
        // Names and answers are matched by position, so an answer of another length cannot be
        // used.
        if (encoded && encoded->size() == names.size()) {
            for (qsizetype i = 0; i < names.size(); ++i)
                encryptedNames.insert(names.at(i), encoded->at(i));
        }
    }
    // The names and the id are replaced with no wait in between, so no reader sees the id of one
    // folder with the names of another.
    self->_encryptedNames = std::move(encryptedNames);
    self->_pairingPath = storagePath;
    self->_pairingId = cryptPairingId(cryptName, storagePath);
    emit self->changed();
    emit self->resolved();
}

} // namespace cirrodesk
