#pragma once

// Remote configuration of the remote-control client (api_config.cpp):
// creating, updating and deleting remotes through rclone's question-and-answer
// runs, crypt name translation and the OAuth listener.
//
// A creation's options carry JSON values, so this header carries the full
// JSON header: include it from source files only.

#include "base/hook.h"
#include "rc/provider_item.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

struct RcReply;

namespace API {

// Where a failed configuration run writes what the user should read.
// Runs append to it and never clear it.
using ErrorBuffer = std::shared_ptr<QString>;
// Answers a question with the answer text, or none when the user cancels.
using QuestionHandler = std::function<QCoro::Task<std::optional<QString>>(RcloneConfigQuestion question,
                                                                          std::optional<QString> previousError)>;

// What the configuration calls need of the remote list, the sign-in guard
// and store, and the rclone.conf watcher. The defaults do nothing.
struct ConfigHooks {
    // The application is about to write this remote: ignore rclone.conf
    // changes for the next 5 s.
    static Hook<void(const QString& name)> suppressConfigWatcher;
    // Reloads the remote list after a write; answers its success.
    static Hook<QCoro::Task<bool>()> reloadRemoteListAfterWrite;
    static Hook<void(const QString& name)> forgetVerifiedSignIn;
    // May throw; the error is logged and goes no further.
    static Hook<void(const QString& name)> clearSignInStore;
};

// rclone's OAuth listener.
inline quint16 authWebServerPort = 53682;
inline constexpr int kConfigStepLimit = 50;

struct CreateRemoteOptions {
    bool allowOverwrite = false;
    ErrorBuffer errorBuffer;
    bool nonInteractive = false;
    // Told whether the name was taken before the call (or could not be checked).
    std::function<void(bool existedBefore)> onExistedBefore;
    QuestionHandler onQuestion;
    nlohmann::ordered_json parameterOverrides = nlohmann::ordered_json::object();
};
QCoro::Task<bool> createRemote(QString name, ProviderItem item, CreateRemoteOptions options);
QCoro::Task<bool> updateRemote(QString name, ProviderItem item, ErrorBuffer errorBuffer, bool nonInteractive = false,
                               QuestionHandler onQuestion = nullptr,
                               nlohmann::ordered_json parameterOverrides = nlohmann::ordered_json::object());
QCoro::Task<bool> deleteRemote(QString name, bool refreshRemoteList = true);
// The names translated in order; an empty list for none; none on failure.
QCoro::Task<std::optional<QStringList>> cryptEncode(QString cryptRemote, QStringList names);
QCoro::Task<std::optional<QStringList>> cryptDecode(QString cryptRemote, QStringList names);
std::optional<QStringList> parseBackendCommandResult(const RcReply& reply);
// The text says the OAuth listener's address is taken.
bool authWebServerBusyError(const QString& text);
// One GET on the listener's root, which makes a waiting listener finish.
QCoro::Task<void> getRequestOnAuthWebServer();
// True once nothing listens on the port (tried for at most 3 s).
QCoro::Task<bool> waitForAuthWebServerRelease();

} // namespace API

} // namespace cirrodesk
