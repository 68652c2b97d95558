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

// The catalogue's hint in the interface language, naming the settings page
// and section where the mode is turned off.
QString compatDnsHintText();

// Whether the selected connection is the internal one.
bool selectedConnectionIsInternal();

struct CompatDns {
    // Whether the embedded daemon that this process started runs in the
    // compatible-DNS mode; false when this process started none.
    static inline Hook<bool()> daemonUsesCompatDns { "CompatDns::daemonUsesCompatDns", [] { return false; } };
    // Whether the selected connection is the internal (embedded) one.
    static inline Hook<bool()> embeddedSelected { "CompatDns::embeddedSelected", realDefault, [] { return selectedConnectionIsInternal(); } };
    // The hint's text in the interface language.
    static inline Hook<QString()> hintText { "CompatDns::hintText", realDefault, [] { return compatDnsHintText(); } };
};

} // namespace cirrodesk
