#pragma once

// The one client of the rclone daemon's remote-control API. Every command is a
// POST of a JSON body to the selected connection's address followed by "/" and
// the command path, with the connection's Basic credential and certificate
// policy and the command's time limit.
//
// The client is split by command family, one header each: the transport and
// the shared reply readers here (api_transport.cpp), listings
// (api_listings.h), information reads (api_info.h), fs strings (api_paths.h),
// job options and filters (api_job_options.h), transfer and file-operation
// jobs (api_jobs.h), job status (api_job_status.h), core/command runs
// (api_core_command.h), mounts (api_mount.h) and remote configuration
// (api_config.h). A new command family adds its own header and
// api_<family>.cpp.
//
// This header declares the requests and so carries the decoded reply and the
// full JSON header: include it from source files only.

#include "base/hook.h"
#include "rc/api_call_log.h"
#include "rc/rc_call_error.h"
#include "rc/rc_reply.h"
#include "rc/rc_request_options.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QObject;

namespace cirrodesk {

class ConnectionInfo;

namespace API {

inline RcTimeLimits timeLimits;

// The selected connection's address; "" when nothing is selected.
QString serverURL();
// base64("user:password") of the selected connection when it uses its
// account; "" otherwise.
QString getCredential();

// The HTTP client of this thread under a certificate policy, reused by
// every request on the thread so connections are kept alive. The client
// that accepts any certificate is a separate one, so a connection made
// without checks is never reused for a request that checks.
QNetworkAccessManager* getHttpClient(std::optional<bool> disableSSLVerification = std::nullopt);

// Sends one command and reads its reply. Never throws: a failure below
// HTTP comes back in the reply's errorText. The way every command family
// sends its commands.
QCoro::Task<RcReply> call(QString command, nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                          RcRequestOptions options = {});

// Sends one command. Never throws: a failure below HTTP comes back in the
// response's errorText.
QCoro::Task<RcResponse> post(QString command, nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                             RcRequestOptions options = {});

// The common contract of a command that reads information: HTTP 200 gives
// the decoded body; another status logs "Failed to <failedWhat>. Status
// Code: <status>" and a failure below HTTP or an undecodable body logs
// "<operation> - Error: <error>"; both give none.
QCoro::Task<std::optional<nlohmann::ordered_json>>
callJson(QString operation, QString failedWhat, QString command,
         nlohmann::ordered_json body = nlohmann::ordered_json::object(), RcRequestOptions options = {});

// Writes the outcome of a data-changing command to the API call log: the
// reply as JSON text on success; "Status Code: <status>" or the error's
// text, with the error dialog, on failure.
void logCallOutcome(QPointer<QObject> context, const QString& kind, const RcResponse& response,
                    OperationStatus successStatus = OperationStatus::success);

// Logs at level error, after removing credentials from the text.
void logError(const QString& message);
// "<operation> - Error: <error>".
void logOperationError(const QString& operation, const QString& error);

// When the error text says the process ran out of open files: logs it,
// opens the open-files notice and answers true.
bool handleTooManyOpenFiles(const QString& operation, const QString& errorText);
extern Hook<void()> showTooManyOpenFilesDialog;

// The reply body as trimmed text as scrubDaemonAnswer leaves it, fit for
// a log or a dialog; "(empty body)" / "(body unreadable: ...)".
QString _readRawBody(const RcResponse& response);
// Line feeds to blanks, cut to 500 characters and "...".
QString _truncateBodyForLog(const QString& text);
QString _readBody(const RcResponse& response);

// The integer itself, or the integer under "jobId" of a map; none otherwise.
std::optional<qint64> extractJobId(const nlohmann::ordered_json& value);

// The "opt" map of a listing.
nlohmann::ordered_json _buildOptions(bool dirsOnly, bool filesOnly, bool showHash = false,
                                     const QString& hashType = QString());

} // namespace API

} // namespace cirrodesk
