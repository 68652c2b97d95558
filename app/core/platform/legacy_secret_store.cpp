#include "platform/legacy_secret_store.h"

#include "base/service_slot.h"

namespace cirrodesk {

namespace {
// Only the macOS build has a store of earlier versions to read.
ServiceSlot<LegacySecretStore> g_legacySecretStoreSlot([]() -> LegacySecretStore* { return new NoLegacySecretStore(); });
} // namespace

LegacySecretStore::~LegacySecretStore() = default;

LegacySecretStore& LegacySecretStore::instance() { return g_legacySecretStoreSlot.get(); }

void LegacySecretStore::setInstance(LegacySecretStore* store) { g_legacySecretStoreSlot.install(store); }

std::optional<QString> NoLegacySecretStore::read(const QString&)
{
    return std::nullopt;
}

void NoLegacySecretStore::remove(const QString&)
{
}

} // namespace cirrodesk
