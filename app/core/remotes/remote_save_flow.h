#pragma once

// Saving the remote form: config/create for a new remote, config/update for
// an edit, rclone's questions answered through the caller, and the sign-in
// test of a new password-login remote, which is removed again when the server
// rejects it.

#include "base/hook.h"
#include "remotes/backend_catalogues.h"
#include "remotes/config_question.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;

struct RemoteSaveRequest {
    QString name;
    bool isEdit = false;
    // The form's own copy of the entry, with the option texts and marks.
    NewRemoteProviderItem entry;
    // Edit: the configuration read when the form opened.
    nlohmann::ordered_json storedConfig = nlohmann::ordered_json::object();
    // The selected connection is the embedded daemon.
    bool isInternal = false;
};

// Answers one question (none: the user cancelled).
using RemoteQuestionAsker = std::function<QCoro::Task<std::optional<QString>>(
    ConfigQuestionFields question, std::optional<QString> previousError)>;

struct RemoteSaveOutcome {
    enum class Kind {
        saved,
        failed,            // errorText says why (empty: no reason known)
        cancelled,         // the user cancelled a question
        signInRejected,    // new remote rejected at sign-in and removed again
        signInRejectedKept // rejected, and removing it failed: it is still there
    };
    Kind kind = Kind::failed;
    QString errorText;
    QString reason; // the sign-in rejection's reason
    bool isSaved() const { return kind == Kind::saved; }
};

class RemoteSaveFlow {
public:
    RemoteSaveFlow() = delete;

    struct Hooks {
        // A usage event ("on_new_remote", "on_update_remote").
        static inline Hook<void(const QString& event, const nlohmann::ordered_json& parameters)> logUsageEvent {
            "RemoteSaveFlow::Hooks::logUsageEvent", [](const QString&, const nlohmann::ordered_json&) {} };
    };

    // Runs the save with the mode the provider and connection call for.
    static QCoro::Task<RemoteSaveOutcome> save(RemoteSaveRequest request, RemoteQuestionAsker ask);

    // A new password-login remote whose server rejects the sign-in is removed
    // again: the outcome then says whether that removal worked. None when the
    // remote signs in, cannot be reached, or is no password-login remote.
    static QCoro::Task<std::optional<RemoteSaveOutcome>> rejectedSignInOfNewRemote(QString name);
};

// The message of an unsuccessful outcome; none for a saved or cancelled one.
std::optional<QString> remoteSaveFailureMessage(const AppLocalizations& messages, const RemoteSaveOutcome& outcome);

} // namespace cirrodesk
