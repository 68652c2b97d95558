#pragma once

// Whether a failed listing is a rejected sign-in, or may come from a server
// that blocked this computer after repeated failures.

#include "rc/listing_status.h"

#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// The remotes behind a remote that sign in with a password.
using SignInTargetsOf = std::function<QStringList(const QString& remote)>;
// The sign-in guard's answer.
QStringList guardSignInTargetsOf(const QString& remote);

// The remote whose sign-in failed, or none: the remote the guard held back,
// or, for a rejected sign-in on a remote that reaches a password-login
// remote, the status's remote or else the first of those.
std::optional<QString> signInFailedRemoteOf(const ListingStatus& status, const QString& remote,
                                            const SignInTargetsOf& targetsOf = guardSignInTargetsOf);

// A refused connection or a time-out on a remote that reaches a
// password-login remote.
bool maybeIpBlockedOf(const ListingStatus& status, const QString& remote,
                      const SignInTargetsOf& targetsOf = guardSignInTargetsOf);

} // namespace cirrodesk
