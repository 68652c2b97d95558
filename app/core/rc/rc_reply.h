#pragma once

// What one remote-control request brings back. The decoded reply holds a JSON
// value, so this header carries the full JSON header: include it from source
// files only.

#include "base/json_parse.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

// The limits a daemon's answer is read under.
inline constexpr JsonLimits kDaemonAnswerJsonLimits { 512 * 1024 * 1024 };

// What came back from one request.
struct RcResponse {
    QString command;
    int statusCode = 0; // 0 when no HTTP answer came
    QByteArray body;
    // The QNetworkReply::NetworkError of the request; 0 (NoError) after a
    // complete answer.
    int networkError = 0;
    // Why the request failed below HTTP (refused, reset, time-out, TLS...);
    // empty when a complete HTTP answer arrived.
    QString errorText;
    bool timedOut = false;
    bool cancelled = false;
    // The SHA-256 (lower-case hex) of the certificate the server presented
    // over https; empty for plain http or when no TLS session was made.
    QString peerCertificateSha256;

    bool transportFailed() const { return !errorText.isEmpty(); }
    bool hasStatus() const { return statusCode > 0 && !transportFailed(); }
    bool isOk() const { return statusCode == 200 && !transportFailed(); }
    // Nothing listens on the address (from the socket layer's error).
    bool connectionRefused() const;
};

// One command's reply as every command family reads it: the response with its
// body decoded once, leniently, and rclone's error text read by the one reader
// of it (rc/rc_error_text.h).
struct RcReply : RcResponse {
    // The decoded body; discarded (is_discarded()) when the body is empty or
    // no JSON.
    nlohmann::ordered_json answer = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // Why a body that may be JSON was not read (larger or nested deeper than
    // kDaemonAnswerJsonLimits allow); empty otherwise.
    QString answerRefused;
    // rclone's error text of the body (rcErrorText) as scrubDaemonAnswer
    // leaves it, fit for a log or a dialog; none when it carries none.
    std::optional<QString> error;
    // The daemon has no such method (an older rclone): error then says which
    // release brings it (rc/rc_method_versions.h).
    bool methodMissing = false;

    bool isJson() const { return !answer.is_discarded(); }
    bool isObject() const { return answer.is_object(); }
    // The decoded body; throws RcloneCallError when the body is no JSON or
    // was refused.
    const nlohmann::ordered_json& json() const;
    // None after HTTP 200; otherwise rclone's error text, else the fallback.
    std::optional<QString> failureText(const QString& fallback) const
    {
        if (statusCode == 200)
            return std::nullopt;
        return error.value_or(fallback);
    }

    static RcReply of(RcResponse response);
};

} // namespace cirrodesk
