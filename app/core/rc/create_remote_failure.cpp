/*
 * Gives each creation failure its fixed text and recognises that text again at the start of an
 * error message. Both directions read messageText(), so a reworded text stays recognisable as long
 * as the messages are built from it.
 */
#include "rc/create_remote_failure.h"

#include <array>

namespace cirrodesk {

namespace {

// failureFromMessage() tries just these values, in this order; a new enumerator missing here would
// not be recognised.
constexpr std::array kFailures { CreateRemoteFailure::interactiveConfigRequired,
                                 CreateRemoteFailure::stepLimitExceeded, CreateRemoteFailure::unexpectedResponse,
                                 CreateRemoteFailure::alreadyExists };

} // namespace

QString messageText(CreateRemoteFailure failure)
{
    switch (failure) {
    case CreateRemoteFailure::interactiveConfigRequired:
        return QStringLiteral("This provider requires interactive configuration, which this dialog cannot provide.");
    case CreateRemoteFailure::stepLimitExceeded:
        return QStringLiteral("rclone configuration did not finish within 50 steps.");
    case CreateRemoteFailure::unexpectedResponse:
        return QStringLiteral("Unexpected response from rclone. Check that the address and port point at rclone.");
    case CreateRemoteFailure::alreadyExists:
        break;
    }
    return QStringLiteral("A remote with the same name already exists.");
}

std::optional<CreateRemoteFailure> failureFromMessage(const QString& message)
{
    for (const CreateRemoteFailure failure : kFailures) {
        if (message.startsWith(messageText(failure)))
            return failure;
    }
    return std::nullopt;
}

QString detailFromMessage(const QString& message)
{
    const auto failure = failureFromMessage(message);
    if (!failure)
        return QString();
    // "A remote with the same name already exists. Name: x" leaves "Name: x"; a message that is
    // only the fixed text leaves "".
    return message.mid(messageText(*failure).size()).trimmed();
}

} // namespace cirrodesk
