#pragma once

#include "base/hook.h"

#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// A name lookup of a ".local" host that failed ("lookup nas.local: no such
// host"), which rclone's own resolver cannot do in the compatible-DNS mode.
bool isLocalNameLookupFailure(const std::optional<QString>& text);

bool compatDnsLocalHintApplies(const QString& text, bool daemonUsesCompatDns, bool embeddedSelected);

// The hint for a failed local name lookup, or none when it does not apply.
std::optional<QString> compatDnsLocalHint(const QString& text);

// shownText, followed by two line feeds and the hint when it applies to errorText.
QString withCompatDnsLocalHint(const QString& errorText, const QString& shownText);

// Whether the selected connection is the internal one.
bool selectedConnectionIsInternal();

struct CompatDns {
    // Whether the embedded daemon that this process started runs in the
    // compatible-DNS mode; false when this process started none.
    static inline Hook<bool()> daemonUsesCompatDns { "CompatDns::daemonUsesCompatDns", [] { return false; } };
    // Whether the selected connection is the internal (embedded) one.
    static inline Hook<bool()> embeddedSelected { "CompatDns::embeddedSelected", realDefault, [] { return selectedConnectionIsInternal(); } };
    // The hint's text in the interface language. The default is the English text.
    static inline Hook<QString()> hintText { "CompatDns::hintText", realDefault, [] {
        return QStringLiteral("In compatible DNS mode, names ending in .local cannot be found. Change the host to "
                              "its IP address, or turn compatible DNS mode off in Settings \u203A General settings "
                              "\u203A Embedded Rclone and restart rclone.");
    } };
};

} // namespace cirrodesk
