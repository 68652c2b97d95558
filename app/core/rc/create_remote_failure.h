#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// Failures of remote creation that the remote dialogs explain. Each has a fixed
// message text with which the creating operation begins its error message.
enum class CreateRemoteFailure {
    interactiveConfigRequired,
    stepLimitExceeded,
    unexpectedResponse,
    alreadyExists,
};

QString messageText(CreateRemoteFailure failure);

// The failure whose message text the message begins with, in declaration order.
std::optional<CreateRemoteFailure> failureFromMessage(const QString& message);

// What follows the failure's message text, trimmed; "" when none is recognised.
QString detailFromMessage(const QString& message);

} // namespace cirrodesk
