#pragma once

// The least the remote configuration calls read of a backend from
// "config/providers" and of rclone's configuration questions. The remote
// dialog fills these records; the configuration calls only read them.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

// One option of a backend with the text of its input field.
struct Option {
    QString name;
    QString provider;       // the providers it applies to ("a,b", "!a,b"); empty for all
    bool modified = false;  // set when the user or the application changed the value
    QString value;          // the text of its input field
};

// One rclone backend: name is the backend type. A NewRemoteProviderItem is a
// ProviderItem that came from a row of the provider catalogue; that row's
// provider key is the default provider.
struct ProviderItem {
    QString name;
    QList<Option> options;
    std::optional<QString> catalogueProvider;  // set for a NewRemoteProviderItem
};

// The trimmed value of the first option named "provider" when not empty; else
// the default.
QString effectiveProviderType(const QList<Option>& options, const QString& defaultProvider);

// Empty filter: every provider; "!a,b": all but a and b; "a,b": a and b only.
bool optionAppliesToProvider(const QString& filter, const QString& provider);

// One question of rclone's configuration state machine (its "Option" object),
// passed unchanged to the question handler.
struct RcloneConfigQuestion {
    nlohmann::ordered_json option;
    QString name() const;
};

// One answer of the configuration state machine.
struct RcloneConfigCreateResponse {
    QString state;
    QString error;
    QString result;
    std::optional<RcloneConfigQuestion> question;
    bool legacyEmptyResponse = false;

    // None when the answer is no object or a field has another type.
    static std::optional<RcloneConfigCreateResponse> fromJson(const nlohmann::ordered_json& map);
};

} // namespace cirrodesk
