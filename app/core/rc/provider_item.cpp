#include "rc/provider_item.h"
#include "base/json_read.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace cirrodesk {

QString effectiveProviderType(const QList<Option>& options, const QString& defaultProvider)
{
    for (const Option& option : options) {
        if (option.name == QLatin1String("provider")) {
            const QString value = option.value.trimmed();
            return value.isEmpty() ? defaultProvider : value;
        }
    }
    return defaultProvider;
}

bool optionAppliesToProvider(const QString& filter, const QString& provider)
{
    if (filter.isEmpty())
        return true;
    if (filter.startsWith(QLatin1Char('!')))
        return !filter.mid(1).split(QLatin1Char(',')).contains(provider);
    return filter.split(QLatin1Char(',')).contains(provider);
}

QString RcloneConfigQuestion::name() const
{
    return jsonread::lenient::text(option, "Name").value_or(QString());
}

std::optional<RcloneConfigCreateResponse> RcloneConfigCreateResponse::fromJson(const nlohmann::ordered_json& map)
{
    if (!map.is_object())
        return std::nullopt;
    RcloneConfigCreateResponse response;
    if (map.empty()) {
        response.legacyEmptyResponse = true;
        return response;
    }
    const auto text = [&map](const char* key, QString& out) {
        const auto it = map.find(key);
        if (it == map.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    if (!text("State", response.state) || !text("Error", response.error) || !text("Result", response.result))
        return std::nullopt;
    const auto option = map.find("Option");
    if (option != map.end() && option->is_object())
        response.question = RcloneConfigQuestion { *option };
    return response;
}

} // namespace cirrodesk
