#include "rc/rclone_options_info.h"
#include "base/json_read.h"

#include "base/dprint.h"

#include <QUrl>

#include <memory>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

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
    if (const auto main = answer.find("main"); main != answer.end() && main->is_array()) {
        for (const auto& option : *main) {
            const QString name = stringField(option, "Name");
            if (name.isEmpty())
                continue;
            const QString flag = flagNameOf(name);
            const QString field = stringField(option, "FieldName");
            if (!field.isEmpty())
                info.fieldNames.insert(flag, field);
            const QString type = stringField(option, "Type");
            if (!type.isEmpty())
                info.typeNames.insert(flag, type);
        }
    }
    if (const auto filter = answer.find("filter"); filter != answer.end() && filter->is_array()) {
        for (const auto& option : *filter) {
            const QString name = stringField(option, "Name");
            if (!name.isEmpty())
                info.filterFlags.insert(flagNameOf(name));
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
