/*
 * Works out how the remote form behaves from plain data handed in by the caller. For a form entry,
 * the catalogue row becomes a map and a separate name order, which rearrange the option list in
 * place and fill in fixed values. For an edit, the stored configuration picks the entry, fills the
 * fields and clears the modified marks; at saving, the marks are cut down to real differences. The
 * option list carries the state between steps, so order matters: stored values have to go in after
 * the layout, or the fixed values would replace them and count as changes.
 */
#include "remotes/remote_form_rules.h"

#include "base/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

const QString& formRulesProviderName()
{
    static const QString name = QStringLiteral("provider");
    return name;
}

} // namespace

NecessaryOptionMap parseNecessaryOptions(const RemoteProviderInfo& row)
{
    // An entry "region = eu" maps "region" to "eu". A bare "region" maps to the empty text, which
    // makes the option basic without filling it. For a repeated name the later entry replaces the
    // earlier one.
    NecessaryOptionMap map;
    for (const QString& entry : row.necessaryOptions) {
        if (!entry.contains(QLatin1Char('='))) {
            map.insert(entry.trimmed(), QString());
            continue;
        }
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() == 2)
            map.insert(parts[0].trimmed(), parts[1].trimmed());
    }
    if (row.collapseOptions)
        map.insert(QStringLiteral("empty"), QStringLiteral("empty"));
    return map;
}

QStringList necessaryOptionOrder(const RemoteProviderInfo& row)
{
    // QMap sorts by key, so the catalogue's own order has to travel in a separate list. Names are
    // trimmed as in the map, so that both spell them alike.
    QStringList order;
    for (const QString& entry : row.necessaryOptions)
        order.append(entry.section(QLatin1Char('='), 0, 0).trimmed());
    return order;
}

// With order b, a and options a, d, c, b, where c is required without a default and d is optional
// and unnamed, the result is b, a, c, d, and d alone is advanced.
void applyNecessaryOptionLayout(const NecessaryOptionMap& map, const QStringList& order, QList<Option>& options)
{
    if (map.isEmpty())
        return;
    struct Ranked {
        int group;
        qsizetype orderIndex;
        qsizetype previousIndex;
        Option option;
    };
    QList<Ranked> ranked;
    ranked.reserve(options.size());
    for (qsizetype i = 0; i < options.size(); ++i) {
        Option option = options[i];
        // An option the map doesn't name stays basic only if it is required and has no default,
        // because the user then has to supply it. A required option with a default becomes
        // advanced.
        if (map.contains(option.name))
            option.advanced = false;
        else
            option.advanced = !(option.required && option.defaultStr.isEmpty());
        const qsizetype orderIndex = order.indexOf(option.name);
        int group = 2;
        if (!option.advanced)
            group = orderIndex >= 0 ? 0 : 1;
        ranked.append({ group, orderIndex >= 0 ? orderIndex : 0, i, std::move(option) });
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.group == 0 && a.orderIndex != b.orderIndex)
            return a.orderIndex < b.orderIndex;
        // std::sort isn't stable, so the former position has to break ties to keep the incoming
        // order within a group.
        return a.previousIndex < b.previousIndex;
    });
    options.clear();
    for (Ranked& entry : ranked)
        options.append(std::move(entry.option));
}

void applyFixedNecessaryValues(const NecessaryOptionMap& map, QList<Option>& options)
{
    for (Option& option : options) {
        // A name missing from the map and a name without a fixed value both read as empty here,
        // and both leave the field as it is.
        const QString value = map.value(option.name);
        if (value.isEmpty())
            continue;
        option.value = value;
        option.modified = true;
    }
}

// Text already in the field wins over the key. The key must equal an example's value exactly, case
// included, otherwise the field stays empty.
void applyCatalogProviderDefault(QList<Option>& options, const QString& key)
{
    for (Option& option : options) {
        if (option.name != formRulesProviderName())
            continue;
        if (!option.value.trimmed().isEmpty())
            return;
        for (const Example& example : std::as_const(option.examples)) {
            if (example.value == key) {
                option.value = key;
                option.modified = true;
                return;
            }
        }
        return;
    }
}

void layOutProviderOptions(const RemoteProviderInfo& row, QList<Option>& options)
{
    const NecessaryOptionMap map = parseNecessaryOptions(row);
    applyNecessaryOptionLayout(map, necessaryOptionOrder(row), options);
    applyFixedNecessaryValues(map, options);
}

bool canSaveRemote(bool nameTaken, const QList<Option>* options, const QString& providerType, const QString& name)
{
    // A null option list means that the name alone decides.
    if (name.isEmpty() || nameTaken)
        return false;
    if (!options)
        return true;
    for (const Option& option : *options) {
        if (option.required && optionAppliesToProvider(option.provider, providerType) && option.value.isEmpty())
            return false;
    }
    return true;
}

// An example tagged "AWS, Ceph" matches the type "Ceph". Once one example matches, untagged ones
// are left out too. An empty type matches no tag, so the full list comes back.
QList<Example> offeredExamples(const Option& option, const QString& providerType)
{
    QList<Example> matching;
    for (const Example& example : option.examples) {
        if (example.provider.trimmed().isEmpty())
            continue;
        const QStringList tags = example.provider.split(QLatin1Char(','));
        const bool tagged = std::any_of(tags.begin(), tags.end(), [&](const QString& tag) {
            const QString trimmed = tag.trimmed();
            return !trimmed.isEmpty() && trimmed == providerType;
        });
        if (tagged)
            matching.append(example);
    }
    return matching.isEmpty() ? option.examples : matching;
}

bool hasOAuthInHelpText(const QList<Option>& options)
{
    return std::any_of(options.begin(), options.end(),
                       [](const Option& option) { return option.help.toLower().contains(QStringLiteral("oauth")); });
}

bool shouldCreateRemoteNonInteractively(const QString& providerType, bool isInternal, bool hasOAuth)
{
    if (hasOAuth && isInternal)
        return providerType == QStringLiteral("onedrive");
    return true;
}

bool shouldUpdateRemoteNonInteractively(const QString& providerType)
{
    return providerType == QStringLiteral("onedrive");
}

RemoteSaveMode remoteSaveFlow(const QString& providerType, bool isEdit, bool isInternal, bool hasOAuth)
{
    RemoteSaveMode mode;
    mode.nonInteractive = isEdit ? shouldUpdateRemoteNonInteractively(providerType)
                                 : shouldCreateRemoteNonInteractively(providerType, isInternal, hasOAuth);
    // With both flags set, nonInteractive holds for onedrive alone, when creating as well as when
    // editing, so no other backend gets this override.
    if (hasOAuth && isInternal && mode.nonInteractive)
        mode.parameterOverrides.insert(QStringLiteral("config_is_local"), QStringLiteral("true"));
    return mode;
}

std::optional<QString> storedConfigText(const json& stored, const QString& key)
{
    // None means that the key is absent, which callers treat differently from a stored empty text.
    if (!stored.is_object())
        return std::nullopt;
    const auto it = stored.find(key.toStdString());
    if (it == stored.end())
        return std::nullopt;
    return jsonText(*it, JsonNull::asEmpty);
}

// The backend type first picks the first row of that type, and the backend's own keys may then
// refine the choice. A stored s3 remote with provider "Ceph" gets the row whose key is "Ceph", or
// the first s3 row if there is none. headerName is written in one case only, so the caller has to
// set its starting value.
std::optional<int> editEntryIndex(const QList<NewRemoteProviderItem>& items, const json& stored, QString* headerName)
{
    const std::optional<QString> type = storedConfigText(stored, QStringLiteral("type"));
    if (!type)
        return std::nullopt;
    std::optional<int> chosen;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].name == *type) {
            chosen = i;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const auto byKey = [&](const QString& key) -> std::optional<int> {
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].providerInfo.provider == key)
                return i;
        }
        return std::nullopt;
    };
    const auto stored_ = [&](const char* key) { return storedConfigText(stored, QString::fromLatin1(key)); };
    std::optional<int> refined;
    if (*type == QStringLiteral("s3")) {
        if (const auto provider = stored_("provider"))
            refined = byKey(*provider);
    } else if (*type == QStringLiteral("drive")) {
        // An absent key compares unequal to "true". This test comes before team_drive, so a remote
        // with both settings shows as shared with me.
        if (stored_("shared_with_me") == QStringLiteral("true")) {
            refined = byKey(QStringLiteral("drive share with me"));
        } else if (const auto team = stored_("team_drive"); team && !team->isEmpty()) {
            refined = byKey(QStringLiteral("drive"));
            if (refined && headerName)
                *headerName = QStringLiteral("Google Shared Drive");
        }
    } else if (*type == QStringLiteral("dropbox")) {
        if (stored_("dropbox_business") == QStringLiteral("true"))
            refined = byKey(QStringLiteral("dropbox business"));
    } else if (*type == QStringLiteral("box")) {
        if (stored_("box_sub_type") == QStringLiteral("enterprise"))
            refined = byKey(QStringLiteral("box business"));
    }
    return refined ? refined : chosen;
}

void fillOptionsFromStoredConfig(QList<Option>& options, const json& stored)
{
    for (Option& option : options) {
        // An option without a stored key keeps the value it already had, but its mark is cleared
        // as well.
        if (const auto value = storedConfigText(stored, option.name))
            option.value = *value;
        option.modified = false;
    }
}

// Marks are only taken away here. With "eu" stored, typing " eu " clears the mark of a plain
// option, while a secret keeps it because its blanks count.
void keepOnlyChangedOptions(QList<Option>& options, const json& stored)
{
    for (Option& option : options) {
        if (!option.modified)
            continue;
        const auto value = storedConfigText(stored, option.name);
        if (!value)
            continue;
        if (option.isSecret() ? *value == option.value : value->trimmed() == option.value.trimmed())
            option.modified = false;
    }
}

} // namespace cirrodesk
