#pragma once

// Which side of an rclone crypt remote a folder shows: inside the crypt
// remote (plain names) or in the storage folder behind it (encrypted names),
// and which crypt remote is concerned. Pure functions over the remote list.

#include "remotes/remote_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace cirrodesk {

enum class CryptView {
    decrypted, // the folder lies inside a crypt remote
    encrypted, // the folder lies at or under the storage of a crypt remote
    none,
};

// The storage behind one crypt remote.
struct CryptTarget {
    QString remote;
    QString path; // trimmed, without leading and trailing "/"
    QString filenameEncryption = QStringLiteral("standard");
    bool directoryNameEncryption = true;
    bool operator==(const CryptTarget&) const = default;
};

struct CryptContext {
    CryptView view = CryptView::none;
    std::optional<RemoteItem> cryptRemote;
    std::optional<CryptTarget> target;
};

// Trimmed, every leading and trailing "/" removed.
QString normalizeCryptPath(const QString& path);
// Both normalised: the base is empty, equal to the path or a parent of it.
bool isAtOrUnder(const QString& path, const QString& base);

std::optional<CryptTarget> underlyingTargetOf(const RemoteItem& remoteItem);
// The crypt remotes whose storage holds the folder, longest target path first.
QList<RemoteItem> cryptRemotesForTarget(const QList<RemoteItem>& remotes, const QString& remote, const QString& path);
CryptContext computeCryptContext(const QList<RemoteItem>& remotes, const QString& remote, const QString& path);
// The same over the remote list of the selected connection.
CryptContext cryptContextFor(const QString& remote, const QString& path);

// The remote is the storage of a crypt remote with standard name encryption.
bool isCryptTargetRemote(const QList<RemoteItem>& remotes, const QString& remote);
// 26 or more characters from 0-9 and a-v.
bool looksLikeEncryptedCryptName(const QString& name);
// (candidates for decoding, the other names), both in input order.
std::pair<QStringList, QStringList> classifyCryptNameCandidates(const QStringList& names);

} // namespace cirrodesk
