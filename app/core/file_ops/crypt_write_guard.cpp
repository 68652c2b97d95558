/*
 * Builds the warning for a write into encrypted storage, and translates a storage path into the
 * matching path inside the crypt remote. The translation cuts off the storage's own path, has
 * resolveTargetNames decode the remaining segments when folder names are encrypted, and joins them
 * again.
 */
#include "file_ops/crypt_write_guard.h"

namespace cirrodesk {

std::optional<CryptWriteWarning> evaluateCryptWriteWarning(CryptWriteAction action, const CryptContext& context)
{
    if (context.view != CryptView::encrypted || !context.cryptRemote || !context.target)
        return std::nullopt;
    const CryptTarget& target = *context.target;
    CryptWriteWarning warning;
    warning.cryptRemoteName = context.cryptRemote->remoteName;
    warning.targetLabel = target.path.isEmpty() ? target.remote : target.remote + QStringLiteral(" / ") + target.path;
    warning.action = action;
    return warning;
}

QCoro::Task<std::optional<QString>> cryptPathForTargetPath(CryptNameResolver resolver, CryptTarget target, QString path)
{
    if (!isAtOrUnder(path, target.path))
        co_return std::nullopt;
    // With storage "vault" and path "/vault/a/b/", mid(5) leaves "/a/b", which is normalised to
    // "a/b".
    const QString rest = normalizeCryptPath(normalizeCryptPath(path).mid(normalizeCryptPath(target.path).size()));
    if (rest.isEmpty())
        co_return QString();
    QStringList segments = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (target.filenameEncryption != QStringLiteral("off") && target.directoryNameEncryption) {
        const QHash<QString, std::optional<QString>> plain = co_await resolveTargetNames(segments, std::move(resolver));
        for (QString& segment : segments) {
            const std::optional<QString> name = plain.value(segment);
            // One undecoded segment voids the whole path, since a half-decoded one would not name
            // the matching folder.
            if (!name)
                co_return std::nullopt;
            segment = *name;
        }
    }
    co_return segments.join(QLatin1Char('/'));
}

} // namespace cirrodesk
