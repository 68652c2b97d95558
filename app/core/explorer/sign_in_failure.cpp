/*
 * Both checks work from a listing's status and the password remotes that targetsOf names for it; a
 * listing that did not fail gives neither answer.
 */
#include "explorer/sign_in_failure.h"

#include "connections/remote_sign_in_guard.h"

#include <QStringList>

#include <algorithm>

namespace cirrodesk {

QStringList guardSignInTargetsOf(const QString& remote)
{
    QStringList targets = RemoteSignInGuard::instance().signInTargetsOf(remote).values();
    // Sorted so that the first target, which may be reported as the failed one, does not depend on
    // the container's order.
    std::sort(targets.begin(), targets.end());
    return targets;
}

std::optional<QString> signInFailedRemoteOf(const ListingStatus& status, const QString& remote,
                                            const SignInTargetsOf& targetsOf)
{
    if (!status.failed)
        return std::nullopt;
    // A held-back listing is decided before its error kind is looked at, and without asking
    // targetsOf.
    if (status.blocked)
        return status.heldBackRemote.value_or(remote);
    if (status.errorKind == RemoteErrorKind::authFailed) {
        const QStringList targets = targetsOf(remote);
        if (!targets.isEmpty())
            return status.heldBackRemote.value_or(targets.first());
    }
    return std::nullopt;
}

bool maybeIpBlockedOf(const ListingStatus& status, const QString& remote, const SignInTargetsOf& targetsOf)
{
    if (!status.failed)
        return false;
    if (status.errorKind != RemoteErrorKind::connectionRefused && status.errorKind != RemoteErrorKind::timeout)
        return false;
    return !targetsOf(remote).isEmpty();
}

} // namespace cirrodesk
