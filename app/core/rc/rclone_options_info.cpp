/*
 * Turns two JSON answers into Qt containers: an option catalogue into maps and sets keyed by flag
 * name, and a provider list into one record per backend. Both readers begin with an empty result
 * and return it when the answer has another shape, so callers see missing data as empty
 * containers, not as an error. Catalogue names are rewritten by flagNameOf before they serve as
 * keys, while backend option names keep the spelling of the JSON.
 */
#include "rc/rclone_options_info.h"
#include "base/json_read.h"

#include "base/dprint.h"

#include <QUrl>

#include <memory>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// When the reader yields no text the result is empty, so callers need a single isEmpty() test for
// both a missing and an empty field.
QString stringField(const nlohmann::ordered_json& object, const char* key)
{
    return jsonread::lenient::text(object, key).value_or(QString());
}

QString flagNameOf(const QString& optionName)
{
    QString flag = optionName;
    return flag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

RcloneOptionsInfo RcloneOptionsInfo::fromJson(const nlohmann::ordered_json& answer)
{
    RcloneOptionsInfo info;
    if (!answer.is_object())
        return info;
    const auto block = [&answer](const char* name) -> const nlohmann::ordered_json* {
        const auto it = answer.find(name);
        // The pointer refers into answer itself, so it is valid only while answer lives.
        return it != answer.end() && it->is_array() ? &*it : nullptr;
    };
    if (const auto* main = block("main")) {
        for (const auto& option : *main) {
            const QString name = stringField(option, "Name");
            const QString field = stringField(option, "FieldName");
            if (name.isEmpty() || field.isEmpty())
                continue;
            const QString flag = flagNameOf(name);
            info.fieldNames.insert(flag, field);
            const QString type = stringField(option, "Type");
            if (!type.isEmpty())
                info.typeNames.insert(flag, type);
        }
    }
    if (const auto* filter = block("filter")) {
        for (const auto& option : *filter) {
            const QString name = stringField(option, "Name");
            if (!name.isEmpty())
                info.filterFlags.insert(flagNameOf(name));
        }
    }
    // An option without a "Type" text is not equal to "bool" and so lands in valueFlags. A name
    // listed in two blocks with different types ends up in both sets.
    for (const char* name : { "main", "filter", "log", "rc", "vfs" }) {
        const auto* options = block(name);
        if (!options)
            continue;
        for (const auto& option : *options) {
            const QString optionName = stringField(option, "Name");
            if (optionName.isEmpty())
                continue;
            if (stringField(option, "Type") == QLatin1String("bool"))
                info.boolFlags.insert(flagNameOf(optionName));
            else
                info.valueFlags.insert(flagNameOf(optionName));
        }
    }
    return info;
}

QList<RcloneBackendOptions> RcloneBackendOptions::listFromProvidersJson(const nlohmann::ordered_json& answer)
{
    QList<RcloneBackendOptions> backends;
    if (!answer.is_object())
        return backends;
    const auto providers = answer.find("providers");
    if (providers == answer.end() || !providers->is_array())
        return backends;
    for (const auto& provider : *providers) {
        if (!provider.is_object())
            continue;
        RcloneBackendOptions backend { stringField(provider, "Name"), stringField(provider, "Prefix"), {} };
        if (const auto options = provider.find("Options"); options != provider.end() && options->is_array()) {
            for (const auto& option : *options) {
                const QString name = stringField(option, "Name");
                if (!name.isEmpty())
                    backend.optionNames.append(name);
            }
        }
        backends.append(backend);
    }
    return backends;
}

} // namespace cirrodesk
