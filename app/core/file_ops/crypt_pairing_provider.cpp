#include "file_ops/crypt_pairing_provider.h"

#include "base/app_scoped.h"

#include "file_ops/crypt_link.h"

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<CryptPairingNotifier> g_cryptPairingNotifier;
} // namespace

QString cryptPairingId(const QString& cryptRemoteName, const QString& path)
{
    return cryptRemoteName + QLatin1Char('|') + normalizeCryptPath(path);
}

CryptPairingNotifier& CryptPairingNotifier::instance()
{
    return g_cryptPairingNotifier.get([] { return new CryptPairingNotifier; });
}

} // namespace cirrodesk
