/*
 * Turns parsed JSON from rclone into backend, option and question records, and answers lookups on
 * them. ProviderItem::fromJson reads the options, each with its examples, and then adjusts the
 * finished list, so callers get only adjusted backends. A malformed catalogue entry throws and
 * takes its whole backend with it, while a malformed configuration answer comes back as none.
 * Copies start again from defaultStr, so an adjustment that is to survive copying must be made
 * there as well as in value.
 */
#include "rc/provider_item.h"
#include "base/json_read.h"
#include "base/secret_scrubber.h"

#include <QStringList>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

// Only an absent value throws; an empty text is passed on as it is.
QString providerItemRequiredText(const nlohmann::ordered_json& object, const char* key)
{
    const std::optional<QString> value = jsonread::text(object, key);
    if (!value)
        throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return *value;
}

// The test asks whether a value is there, not whether it is true, so an explicit false is returned
// normally.
bool providerItemRequiredFlag(const nlohmann::ordered_json& object, const char* key)
{
    const std::optional<bool> value = jsonread::boolean(object, key);
    if (!value)
        throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return *value;
}

// Null means there is no such list, which both callers treat like an empty one.
const nlohmann::ordered_json* providerItemList(const nlohmann::ordered_json& object, const char* key)
{
    const nlohmann::ordered_json* list = jsonread::field(object, key);
    if (list && !list->is_array())
        jsonread::wrongType(key);
    return list;
}

// The pointer goes into the list and may dangle once the list grows, so use it before any append
// or insert.
Option* providerItemFindOption(QList<Option>& options, const QString& name)
{
    for (Option& option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// The endpoint field IDrive e2 needs: without it rclone talks to AWS.
Option iDriveEndpointOption()
{
    Option option;
    option.name = QStringLiteral("endpoint");
    option.fieldName = QStringLiteral("Endpoint");
    option.type = QStringLiteral("string");
    option.required = true;
    option.provider = QStringLiteral("IDrive");
    option.help = QStringLiteral(
        "Endpoint for IDrive e2. Find it on your IDrive e2 dashboard (for example xxxx.eu.idrivee2-9.com). "
        "It is required: without it rclone uses the AWS endpoint and authentication fails.");
    return option;
}

// Meant to run once on a freshly read list: a second run would add another dropbox_business. The
// backend's own changes come first, so the closing loop also passes over options added here.
void adjustBackendOptions(const QString& backend, QList<Option>& options)
{
    if (backend == QLatin1String("s3")) {
        if (Option* provider = providerItemFindOption(options, QStringLiteral("provider")))
            provider->required = true;
        // A backend may list "endpoint" several times, each with its own provider filter. The
        // filters "" and "!AWS" cover IDrive, "AWS,Ceph" does not; one that covers it is enough to
        // leave the list alone.
        bool iDriveCovered = false;
        qsizetype firstEndpoint = -1;
        for (qsizetype i = 0; i < options.size(); ++i) {
            if (options.at(i).name != QLatin1String("endpoint"))
                continue;
            if (firstEndpoint < 0)
                firstEndpoint = i;
            if (optionAppliesToProvider(options.at(i).provider, QStringLiteral("IDrive")))
                iDriveCovered = true;
        }
        // With endpoints at 5 and 9 and neither covering IDrive, the new one goes to 6. The first
        // stays first, so a lookup by name still finds rclone's own entry.
        if (!iDriveCovered) {
            if (firstEndpoint < 0)
                options.append(iDriveEndpointOption());
            else
                options.insert(firstEndpoint + 1, iDriveEndpointOption());
        }
    } else if (backend == QLatin1String("google photos")) {
        // The closing loop marks these two as advanced too, so here they end up both required and
        // advanced.
        for (Option& option : options) {
            if (option.name == QLatin1String("client_id") || option.name == QLatin1String("client_secret"))
                option.required = true;
        }
    } else if (backend == QLatin1String("dropbox")) {
        Option business;
        business.name = QStringLiteral("dropbox_business");
        business.fieldName = QStringLiteral("dropbox_business");
        business.help = QStringLiteral("Set to true if you are using Dropbox Business.");
        business.type = QStringLiteral("bool");
        business.defaultStr = QStringLiteral("false");
        business.value = business.defaultStr;
        business.advanced = true;
        options.append(business);
    }
    for (Option& option : options) {
        if (option.name == QLatin1String("client_id") || option.name == QLatin1String("client_secret")) {
            option.advanced = true;
        } else if (option.name == QLatin1String("no_check_bucket")) {
            // New buckets are not checked for unless the user says so.
            option.advanced = false;
            // Option::copy refills value from defaultStr, so setting value alone would be lost in
            // the first copy. The modified mark is kept by copying.
            option.defaultStr = QStringLiteral("true");
            option.value = option.defaultStr;
            option.modified = true;
        }
    }
}

} // namespace

Example Example::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("an example is no object");
    return Example { jsonread::text(object, "Value").value_or(QString()), jsonread::text(object, "Help").value_or(QString()),
                     jsonread::text(object, "Provider").value_or(QString()) };
}

Option Option::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("an option is no object");
    Option option;
    option.name = providerItemRequiredText(object, "Name");
    option.fieldName = jsonread::text(object, "FieldName").value_or(QString());
    option.help = providerItemRequiredText(object, "Help");
    // The pair goes first so that "a\r\nb" becomes "a b"; replacing "\n" first would leave the
    // "\r" behind.
    option.help.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    option.provider = jsonread::text(object, "Provider").value_or(QString());
    option.required = providerItemRequiredFlag(object, "Required");
    option.isPassword = providerItemRequiredFlag(object, "IsPassword");
    // Not required like the flags around it, because older rclone does not send it.
    option.sensitive = jsonread::lenient::boolean(object, "Sensitive").value_or(false);
    option.advanced = providerItemRequiredFlag(object, "Advanced");
    option.type = providerItemRequiredText(object, "Type");
    option.defaultStr = jsonread::text(object, "DefaultStr").value_or(QString());
    option.value = option.defaultStr;
    if (const nlohmann::ordered_json* examples = providerItemList(object, "Examples")) {
        for (const auto& example : *examples)
            option.examples.append(Example::fromJson(example));
    }
    return option;
}

// The modified mark is not reset, so a copy can hold its default and still count as changed.
Option Option::copy(const Option& source)
{
    Option option = source;
    option.value = source.defaultStr;
    return option;
}

// The name test also catches secrets when rclone sends no sensitive mark.
bool Option::isSecret() const
{
    return isPassword || sensitive || isSecretName(name);
}

ProviderItem ProviderItem::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("a backend is no object");
    ProviderItem item;
    item.name = providerItemRequiredText(object, "Name");
    item.description = providerItemRequiredText(object, "Description");
    item.prefix = jsonread::text(object, "Prefix").value_or(QString());
    if (const nlohmann::ordered_json* options = providerItemList(object, "Options")) {
        for (const auto& option : *options)
            item.options.append(Option::fromJson(option));
    }
    // Has to wait for the full list, since the endpoint check must see every option.
    adjustBackendOptions(item.name, item.options);
    return item;
}

ProviderItem ProviderItem::copy(const ProviderItem& source)
{
    ProviderItem item = source;
    // The list is a separate one by now, so resetting the fields leaves the source's values alone.
    for (Option& option : item.options)
        option = Option::copy(option);
    return item;
}

// Ignores provider filters: of several options with one name, the first is returned. The pointer
// is valid only while this item's option list stays unchanged.
const Option* ProviderItem::option(const QString& optionName) const
{
    for (const Option& candidate : options) {
        if (candidate.name == optionName)
            return &candidate;
    }
    return nullptr;
}

// The first "provider" option decides even when it is blank: " AWS " gives "AWS", and blanks alone
// give the default without looking further.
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

// For the filter "!AWS,Ceph", "IDrive" passes and "Ceph" does not. Names match exactly, with case
// and blanks counting, and a "!" has its meaning only at the very start.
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
    // The flag tells a bare {} from an object whose fields are merely empty, which would otherwise
    // give the same record.
    if (map.empty()) {
        response.legacyEmptyResponse = true;
        return response;
    }
    // Absent and null both leave the field empty and succeed; only another type answers false,
    // which discards the whole response.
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
    // An Option that is absent, null or no object leaves the question unset, and the rest of the
    // answer still counts.
    if (option != map.end() && option->is_object())
        response.question = RcloneConfigQuestion { *option };
    return response;
}

} // namespace cirrodesk
