#pragma once

// The Discord slash commands: the caller check, then help, the job list,
// starting a listed job, stopping and following an rclone job. Every reply is
// an ephemeral interaction response that only the caller sees.

#include "db/job.h"
#include "settings/settings_state.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

struct BotJobProgress;

class DiscordCommands {
public:
    // One application-command interaction (the gateway's "d" object).
    static QCoro::Task<void> handleInteraction(nlohmann::ordered_json interaction, SettingsState settings);

    static QString helpText();
    static QString jobListText(const QList<Job>& jobs);
    static QString statusText(const BotJobProgress& progress, const QString& time);
    // Parts of at most 1800 characters, cut at a line break where one lies
    // more than 200 characters into the part.
    static QStringList chunkContent(const QString& text);

    static void resetForTests() { _lastListedJobs.clear(); }

private:
    static QCoro::Task<QString> serve(nlohmann::ordered_json interaction, QString name, bool* chunked);
    static QCoro::Task<void> respondEphemeral(nlohmann::ordered_json interaction, QString content);
    static QCoro::Task<void> respondWithChunks(nlohmann::ordered_json interaction, QString content);

    static inline QList<Job> _lastListedJobs;
};

} // namespace cirrodesk
