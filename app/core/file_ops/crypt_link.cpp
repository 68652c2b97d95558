/*
 * Links crypt remotes to the storage they encrypt, in both directions. underlyingTargetOf() reads
 * a crypt remote's options into a target of remote and folder; cryptRemotesForTarget() goes the
 * other way and finds the crypt remotes whose target holds a given folder. computeCryptContext()
 * joins the two to tell whether a place is seen decrypted or encrypted. Names and paths are
 * normalized before they are compared, so colons and outer slashes make no difference.
 */
#include "file_ops/crypt_link.h"

#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QRegularExpression>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Makes "vault", "vault:" and " vault:: " the same name.
QString cryptLinkNormalizeRemote(const QString& name)
{
    QString trimmed = name.trimmed();
    while (trimmed.endsWith(QLatin1Char(':')))
        trimmed.chop(1);
    return trimmed;
}

std::optional<RemoteItem> cryptLinkFindRemote(const QList<RemoteItem>& remotes, const QString& name)
{
    const QString wanted = cryptLinkNormalizeRemote(name);
    for (const RemoteItem& item : remotes) {
        if (cryptLinkNormalizeRemote(item.remoteName) == wanted)
            return item;
    }
    return std::nullopt;
}

// A missing or null option counts as true. Otherwise only false, as a boolean or as text in any
// letter case, gives false.
bool cryptLinkAsBool(const std::optional<nlohmann::ordered_json>& value)
{
    if (!value || value->is_null())
        return true;
    if (value->is_boolean())
        return value->get<bool>();
    const QString text = value->is_string() ? QString::fromStdString(value->get<std::string>()).toLower()
                                            : QString::fromStdString(value->dump()).toLower();
    if (text == QStringLiteral("false"))
        return false;
    return true;
}

} // namespace

// "/a/b//" gives "a/b" and "///" gives an empty string, which stands for the root. Slashes inside
// the path are kept.
QString normalizeCryptPath(const QString& path)
{
    QString text = path.trimmed();
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('/'))
        --end;
    return text.mid(start, end - start);
}

// The slash added to the base keeps "docs2" from counting as under "docs". An empty base is the
// root and holds every path.
bool isAtOrUnder(const QString& path, const QString& base)
{
    const QString p = normalizeCryptPath(path);
    const QString b = normalizeCryptPath(base);
    return b.isEmpty() || p == b || p.startsWith(b + QLatin1Char('/'));
}

// Gives none for a remote that is not a crypt remote or whose "remote" option is missing, null or
// empty. An option that is not a string is read as its JSON text.
std::optional<CryptTarget> underlyingTargetOf(const RemoteItem& remoteItem)
{
    if (remoteItem.remoteType != QStringLiteral("crypt"))
        return std::nullopt;
    const std::optional<nlohmann::ordered_json> option = remoteItem.getOption(QStringLiteral("remote"));
    if (!option || option->is_null())
        return std::nullopt;
    const QString text = option->is_string() ? QString::fromStdString(option->get<std::string>())
                                             : QString::fromStdString(option->dump());
    if (text.isEmpty())
        return std::nullopt;
    CryptTarget target;
    if (text.startsWith(QLatin1Char('/'))) {
        // A plain local path: the storage is a folder of the local file system.
        target.remote = QStringLiteral("/");
        // "/srv/enc/" becomes remote "/" with path "srv/enc".
        target.path = normalizeCryptPath(text);
    } else {
        const auto [fs, path] = getFsAndPath(text);
        target.remote = fs;
        target.path = normalizeCryptPath(path);
    }
    // Without a mode the target keeps the default of its own type.
    if (const std::optional<nlohmann::ordered_json> mode = remoteItem.getOption(QStringLiteral("filename_encryption"));
        mode && !mode->is_null())
        target.filenameEncryption = mode->is_string() ? QString::fromStdString(mode->get<std::string>())
                                                      : QString::fromStdString(mode->dump());
    target.directoryNameEncryption = cryptLinkAsBool(remoteItem.getOption(QStringLiteral("directory_name_encryption")));
    return target;
}

QList<RemoteItem> cryptRemotesForTarget(const QList<RemoteItem>& remotes, const QString& remote, const QString& path)
{
    const QString wanted = cryptLinkNormalizeRemote(remote);
    const QString folder = normalizeCryptPath(path);
    QList<std::pair<RemoteItem, qsizetype>> taken;
    for (const RemoteItem& item : remotes) {
        const std::optional<CryptTarget> target = underlyingTargetOf(item);
        if (!target || cryptLinkNormalizeRemote(target->remote) != wanted)
            continue;
        if (target->path.isEmpty() || folder == target->path || folder.startsWith(target->path + QLatin1Char('/')))
            taken.append({ item, target->path.size() });
    }
    // All these target paths lead to the same folder, so the longer one is the deeper. For folder
    // "a/b/c", targets "", "a" and "a/b" come out as "a/b", "a", "". Being stable, the sort keeps
    // the list's order for equal lengths.
    std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<RemoteItem> result;
    for (const auto& entry : taken)
        result.append(entry.first);
    return result;
}

CryptContext computeCryptContext(const QList<RemoteItem>& remotes, const QString& remote, const QString& path)
{
    // Comes first: a crypt remote shows its decrypted view even when another crypt remote is laid
    // over it.
    if (const std::optional<RemoteItem> own = cryptLinkFindRemote(remotes, remote);
        own && own->remoteType == QStringLiteral("crypt"))
        return CryptContext { CryptView::decrypted, own, underlyingTargetOf(*own) };
    const QList<RemoteItem> owners = cryptRemotesForTarget(remotes, remote, path);
    if (owners.isEmpty())
        return CryptContext {};
    // The first owner has the deepest target, so the closest crypt remote wins where several
    // overlap.
    return CryptContext { CryptView::encrypted, owners.first(), underlyingTargetOf(owners.first()) };
}

CryptContext cryptContextFor(const QString& remote, const QString& path)
{
    return computeCryptContext(FetchRemoteList::instance().remoteItemList(), remote, path);
}

// Looks at the remote as a whole, whatever folder the target names, and counts only crypt remotes
// with "standard" file names.
bool isCryptTargetRemote(const QList<RemoteItem>& remotes, const QString& remote)
{
    const QString wanted = cryptLinkNormalizeRemote(remote);
    return std::any_of(remotes.cbegin(), remotes.cend(), [&wanted](const RemoteItem& item) {
        const std::optional<CryptTarget> target = underlyingTargetOf(item);
        return target && cryptLinkNormalizeRemote(target->remote) == wanted
            && target->filenameEncryption == QStringLiteral("standard");
    });
}

// A guess from the form alone: 26 or more characters, all digits or small letters from a to v. A
// dot, a capital or a w rules a name out.
bool looksLikeEncryptedCryptName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-v]{26,}$"));
    return pattern.match(name).hasMatch();
}

// Splits the names into possible encrypted ones and the rest, keeping their order. No length is
// asked for, so "readme" goes to the first list though looksLikeEncryptedCryptName() refuses it;
// "notes.txt" goes to the second for its dot, and so does an empty name.
std::pair<QStringList, QStringList> classifyCryptNameCandidates(const QStringList& names)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-v]+$"));
    std::pair<QStringList, QStringList> result;
    for (const QString& name : names)
        (pattern.match(name).hasMatch() ? result.first : result.second).append(name);
    return result;
}

} // namespace cirrodesk
