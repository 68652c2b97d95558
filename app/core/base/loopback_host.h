#pragma once

// Whether a host name of an address the user gave names this machine.

#include <QLatin1String>
#include <QStringView>

namespace cirrodesk {

// "localhost", "127.0.0.1" or "::1" (also in brackets, as an address text
// writes it). A URL's host() comes lower-cased and without brackets.
inline bool isLoopbackHostName(QStringView host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host == QLatin1String("[::1]");
}

} // namespace cirrodesk
