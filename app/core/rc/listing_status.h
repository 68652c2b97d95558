#pragma once

#include "rc/remote_error_kind.h"

#include <QString>

#include <optional>

namespace cirrodesk {

struct SignInGate;

// The outcome of one folder listing, for callers that must tell an empty
// folder from a listing that failed. The listing fills it.
struct ListingStatus {
    bool failed = false;
    // The listing was cancelled before an answer came: neither a failure nor
    // an empty folder.
    bool cancelled = false;
    bool notFound = false;
    std::optional<QString> errorText;
    bool blocked = false;
    std::optional<QString> heldBackRemote;
    std::optional<RemoteErrorKind> errorKind;

    void reset() { *this = ListingStatus(); }
    // Records a gate of the sign-in guard that did not allow the listing.
    void heldBackBy(const SignInGate& gate);
};

} // namespace cirrodesk
