/*
 * Reads the option of an rclone configuration question into plain fields, adjusts the proposed
 * answer when the existing configuration of a onedrive remote names a drive, and turns creation
 * errors into localized text. Reading is tolerant: a missing or null key leaves an empty text,
 * false or the field's default instead of failing. editQuestionDefaults returns a copy with
 * another default and leaves the question it was given untouched.
 */
#include "remotes/config_question.h"

#include "base/text.h"
#include "l10n/app_localizations.h"
#include "rc/create_remote_failure.h"
#include "remotes/remote_form_rules.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

QString configQuestionText(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    return jsonText(*it, JsonNull::asEmpty);
}

bool configQuestionFlag(const json& object, const char* key)
{
    const auto it = object.find(key);
    // Only a real JSON boolean counts: the string "true" or the number 1 reads as false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

ConfigQuestionFields ConfigQuestionFields::read(const RcloneConfigQuestion& question)
{
    return fromJson(question.option);
}

ConfigQuestionFields ConfigQuestionFields::fromJson(const json& option)
{
    ConfigQuestionFields fields;
    if (!option.is_object())
        return fields;
    fields.name = configQuestionText(option, "Name");
    fields.help = configQuestionText(option, "Help");
    fields.type = configQuestionText(option, "Type");
    fields.defaultStr = configQuestionText(option, "DefaultStr");
    if (const auto it = option.find("Value"); it != option.end() && !it->is_null())
        fields.value = jsonText(*it, JsonNull::asEmpty);
    fields.valueStr = configQuestionText(option, "ValueStr");
    // An absent list leaves examples unset, while an empty array sets an empty list. Entries that
    // are not objects are skipped.
    if (const auto it = option.find("Examples"); it != option.end() && it->is_array()) {
        QList<RcloneConfigOptionExample> examples;
        for (const json& entry : *it) {
            if (!entry.is_object())
                continue;
            examples.append({ configQuestionText(entry, "Value"), configQuestionText(entry, "Help") });
        }
        fields.examples = examples;
    }
    fields.exclusive = configQuestionFlag(option, "Exclusive");
    fields.required = configQuestionFlag(option, "Required");
    fields.isPassword = configQuestionFlag(option, "IsPassword");
    fields.sensitive = configQuestionFlag(option, "Sensitive");
    fields.advanced = configQuestionFlag(option, "Advanced");
    // Other kinds of value are ignored, as get<int>() would cut 2.7 to 2 and throw on a text.
    if (const auto it = option.find("Hide"); it != option.end() && it->is_number_integer())
        fields.hide = it->get<int>();
    fields.fieldName = configQuestionText(option, "FieldName");
    return fields;
}

ConfigQuestionFields ConfigQuestionFields::copyWith(const QString& newDefault) const
{
    ConfigQuestionFields copy = *this;
    copy.defaultStr = newDefault;
    return copy;
}

ConfigQuestionFields editQuestionDefaults(const ConfigQuestionFields& question, const QString& providerType,
                                          const json& existingConfig)
{
    if (providerType != QStringLiteral("onedrive"))
        return question;
    const QString driveId = storedConfigText(existingConfig, QStringLiteral("drive_id")).value_or(QString());
    if (driveId.isEmpty())
        return question;
    const auto offers = [&](const QString& value) {
        if (!question.examples)
            return false;
        for (const RcloneConfigOptionExample& example : *question.examples) {
            if (example.value == value)
                return true;
        }
        return false;
    };
    if (question.name == QStringLiteral("config_type")) {
        // Both conditions are needed: the stored drive is a document library and the question
        // offers driveid. Otherwise the question's own default stands.
        if (storedConfigText(existingConfig, QStringLiteral("drive_type")) == QStringLiteral("documentLibrary")
            && offers(QStringLiteral("driveid")))
            return question.copyWith(QStringLiteral("driveid"));
        return question;
    }
    // A stored drive that is not on offer clears the default instead of keeping the question's
    // own, so that no other drive is proposed. Stored d1 with examples d1, d2 gives d1; with d2
    // alone it gives an empty default.
    if (question.name == QStringLiteral("config_driveid"))
        return question.copyWith(offers(driveId) ? driveId : QString());
    return question;
}

QString localizedCreateRemoteError(const AppLocalizations& messages, const QString& errorText)
{
    const std::optional<CreateRemoteFailure> failure = failureFromMessage(errorText);
    if (!failure)
        return errorText;
    QString message;
    // There is no default case: an enumerator added without a case here would leave message empty,
    // with nothing but the detail to show.
    switch (*failure) {
    case CreateRemoteFailure::interactiveConfigRequired:
        message = messages.createRemoteInteractiveConfigRequired();
        break;
    case CreateRemoteFailure::stepLimitExceeded:
        // The limit shown to the user comes from this literal and not from errorText, so a change
        // of the limit has to be repeated here.
        message = messages.createRemoteStepLimitExceeded(50);
        break;
    case CreateRemoteFailure::unexpectedResponse:
        message = messages.createRemoteUnexpectedResponse();
        break;
    case CreateRemoteFailure::alreadyExists:
        message = messages.createAsAliasFailedAlreadyExists();
        break;
    }
    // The detail is appended as it came, untranslated, below a blank line.
    const QString detail = detailFromMessage(errorText);
    if (!detail.isEmpty())
        message += QStringLiteral("\n\n") + detail;
    return message;
}

} // namespace cirrodesk
