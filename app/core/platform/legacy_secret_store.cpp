#include "platform/legacy_secret_store.h"

namespace cirrodesk {

namespace {
LegacySecretStore* g_legacySecretStoreOverride = nullptr;
}

LegacySecretStore::~LegacySecretStore() = default;

LegacySecretStore& LegacySecretStore::instance()
{
    if (g_legacySecretStoreOverride)
        return *g_legacySecretStoreOverride;
    // Only the macOS build has a store of earlier versions to read.
    static NoLegacySecretStore systemStore;
    return systemStore;
}

void LegacySecretStore::setInstance(LegacySecretStore* store)
{
    g_legacySecretStoreOverride = store;
}

std::optional<QString> NoLegacySecretStore::read(const QString&)
{
    return std::nullopt;
}

void NoLegacySecretStore::remove(const QString&)
{
}

} // namespace cirrodesk
