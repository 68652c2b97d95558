#pragma once

// The crypt names of one table listing. When the folder lies in the storage
// of a crypt remote, the rows' encrypted names are decoded after every
// listing so that each row can show its plain name; inside a crypt remote the
// rows' names are encoded, so that the two panels showing the two sides of a
// crypt remote can mark the same item (the crypt pairing).

#include "file_ops/crypt_link.h"
#include "file_ops/crypt_row_decoration.h"
#include "rc/file_item.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class ExplorerListViewState;

class ListingCryptNames : public QObject {
    Q_OBJECT
public:
    // Follows the listings of state (which outlives this object or is its
    // parent) and the remote list.
    explicit ListingCryptNames(ExplorerListViewState* state, QObject* parent = nullptr);

    // The folder lies in the storage of a crypt remote with standard names.
    bool showDecryptedNames() const { return _showDecryptedNames; }
    const QHash<QString, std::optional<QString>>& decryptedNames() const { return _decryptedNames; }
    const QHash<QString, QString>& encryptedNames() const { return _encryptedNames; }
    const std::optional<QString>& pairingId() const { return _pairingId; }
    const std::optional<QString>& pairingPath() const { return _pairingPath; }
    // The side of the folder as the rows show it: the storage side counts as
    // none while its names are not decoded.
    CryptView view() const;

    CryptRowDecoration decoration(const FileItem& item) const;
    // The name a row has in the storage folder.
    QString pairingName(const QString& rowName) const;
    // The row is the counterpart of the item selected on the other side.
    bool isPaired(const FileItem& item) const;
    // Publishes (one item) or clears (anything else) the window's pairing.
    void updatePairing(const QList<FileItem>& selection) const;

signals:
    void changed();
    // The names of the current listing are resolved (or could not be).
    void resolved();

private:
    void onStateChanged();
    void refreshContext();
    static QCoro::Task<void> resolve(QPointer<ListingCryptNames> self, int generation, QString folderPath,
                                     QStringList names);
    bool current(int generation) const;

    QPointer<ExplorerListViewState> _state;
    int _resolvedGeneration = -1;
    CryptContext _context;
    bool _showDecryptedNames = false;
    QHash<QString, std::optional<QString>> _decryptedNames;
    QHash<QString, QString> _encryptedNames;
    std::optional<QString> _pairingId;
    std::optional<QString> _pairingPath;
};

} // namespace cirrodesk
