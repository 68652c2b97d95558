#pragma once

// One question of rclone's configuration state machine as the question dialog
// reads it, and the texts with which a failed save is explained.

#include "rc/provider_item.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

struct RcloneConfigOptionExample {
    QString value;
    QString help;
};

struct ConfigQuestionFields {
    QString name;
    QString help;
    QString type;
    QString defaultStr;
    std::optional<QString> value;
    QString valueStr;
    std::optional<QList<RcloneConfigOptionExample>> examples;
    bool exclusive = false;
    bool required = false;
    bool isPassword = false;
    bool sensitive = false;
    bool advanced = false;
    int hide = 0;
    QString fieldName;

    static ConfigQuestionFields read(const RcloneConfigQuestion& question);
    static ConfigQuestionFields fromJson(const nlohmann::ordered_json& option);

    bool hasExamples() const { return examples && !examples->isEmpty(); }
    // What is typed must not be shown: a password or a sensitive value.
    bool masksInput() const { return isPassword || sensitive; }
    ConfigQuestionFields copyWith(const QString& newDefault) const;
};

// An edit of a OneDrive remote proposes the drive the remote already uses;
// any other question is returned as it is.
ConfigQuestionFields editQuestionDefaults(const ConfigQuestionFields& question, const QString& providerType,
                                          const nlohmann::ordered_json& existingConfig);

// The message shown for a failed save's error text.
QString localizedCreateRemoteError(const AppLocalizations& messages, const QString& errorText);

} // namespace cirrodesk
