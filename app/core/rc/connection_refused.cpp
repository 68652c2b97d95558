/*
 * Recognises a refused connection by comparing Qt's network error code.
 */
#include "rc/connection_refused.h"

namespace cirrodesk {

bool isConnectionRefused(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ConnectionRefusedError;
}

} // namespace cirrodesk
