#include "file_ops/crypt_name_resolver.h"

#include "file_ops/crypt_link.h"

namespace cirrodesk {

QCoro::Task<QHash<QString, std::optional<QString>>> resolveTargetNames(QStringList names, CryptNameResolver resolver)
{
    QHash<QString, std::optional<QString>> result;
    // No structured binding: GCC 12 cannot copy one into a coroutine frame.
    const std::pair<QStringList, QStringList> classified = classifyCryptNameCandidates(names);
    const QStringList& candidates = classified.first;
    for (const QString& name : classified.second)
        result.insert(name, std::nullopt);
    if (candidates.isEmpty())
        co_return result;
    const std::optional<QStringList> batch = co_await resolver(candidates);
    if (batch && batch->size() == candidates.size()) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            result.insert(candidates.at(i), batch->at(i));
        co_return result;
    }
    for (const QString& name : candidates) {
        // Built before the co_await: GCC 12 rejects a braced list inside it.
        QStringList one;
        one.append(name);
        const std::optional<QStringList> single = co_await resolver(std::move(one));
        result.insert(name, single && !single->isEmpty() ? std::optional<QString>(single->first()) : std::nullopt);
    }
    co_return result;
}

} // namespace cirrodesk
