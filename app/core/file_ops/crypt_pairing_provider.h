#pragma once

// The crypt pairing of the window: one folder pair (a folder of a crypt
// remote and the storage folder behind it) and the item selected in it, so
// that two panels showing the two sides mark the same item.

#include "base/observable.h"

#include <QString>

#include <optional>

namespace cirrodesk {

// The crypt remote's name, "|" and the storage path, trimmed of blanks and of
// leading and trailing "/".
QString cryptPairingId(const QString& cryptRemoteName, const QString& path);

struct CryptPairingState {
    QString id;
    QString name; // the selected item's name as stored in the storage folder
    bool operator==(const CryptPairingState&) const = default;
};

class CryptPairingNotifier : public Observable<std::optional<CryptPairingState>> {
public:
    using Observable::Observable;
    // The window's one pairing, none at first.
    static CryptPairingNotifier& instance();

    void select(const QString& id, const QString& name) { set(CryptPairingState { id, name }); }
    void clear() { set(std::nullopt); }
};

} // namespace cirrodesk
