#include "file_ops/crypt_pairing_provider.h"

#include "file_ops/crypt_link.h"

namespace cirrodesk {

QString cryptPairingId(const QString& cryptRemoteName, const QString& path)
{
    return cryptRemoteName + QLatin1Char('|') + normalizeCryptPath(path);
}

CryptPairingNotifier& CryptPairingNotifier::instance()
{
    static CryptPairingNotifier notifier;
    return notifier;
}

} // namespace cirrodesk
