#pragma once

#include <QNetworkReply>

namespace cirrodesk {

// Whether a request failed because nothing listens on the address. Decided from
// the socket layer's error code, so it holds on every system.
bool isConnectionRefused(QNetworkReply::NetworkError error);

} // namespace cirrodesk
