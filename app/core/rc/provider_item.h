#pragma once

// rclone's backends as "config/providers" describes them, with the
// application's adjustments, and rclone's configuration questions. The remote
// dialog edits copies of these records; the configuration calls only read them.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

// One example value of an option.
struct Example {
    QString value;
    QString help;
    QString provider; // the providers the example applies to

    static Example fromJson(const nlohmann::ordered_json& object);
};

// One option of a backend with the text of its input field.
struct Option {
    QString name;
    QString provider;       // the providers it applies to ("a,b", "!a,b"); empty for all
    bool modified = false;  // set when the user or the application changed the value
    QString value;          // the text of its input field
    QString fieldName;      // rclone's field name; empty when it sent none
    QString help;           // line breaks turned into blanks
    QList<Example> examples;
    bool required = false;
    bool isPassword = false;
    bool sensitive = false; // rclone marks it sensitive (keys, tokens, ...); absent before rclone 1.64
    bool advanced = false;
    QString type;           // "string", "bool", "SizeSuffix", ...
    QString defaultStr;

    // Throws std::invalid_argument when a required key is missing or a value
    // has another type. The field starts from the default.
    static Option fromJson(const nlohmann::ordered_json& object);
    // Every field of the source, with the field's text back at the default.
    static Option copy(const Option& source);
    // A password, an option rclone marks sensitive or one under a secret name
    // (isSecretName): its value is masked in forms and never trimmed or
    // otherwise changed on its way to rclone.
    bool isSecret() const;
};

// One rclone backend: name is the backend type. A NewRemoteProviderItem is a
// ProviderItem that came from a row of the provider catalogue; that row's
// provider key is the default provider.
struct ProviderItem {
    QString name;
    QList<Option> options;
    std::optional<QString> catalogueProvider;  // set for a NewRemoteProviderItem
    QString description;
    QString prefix;

    // One entry of the "providers" list, with the application's adjustments
    // to its options. Throws std::invalid_argument as Option::fromJson does.
    static ProviderItem fromJson(const nlohmann::ordered_json& object);
    // The same backend with a copy of every option.
    static ProviderItem copy(const ProviderItem& source);
    // The first option of that name, or null.
    const Option* option(const QString& optionName) const;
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
