// NAS discovery: an answer datagram from the local network as the discovery
// checks it, and the ARP table and tool output its MAC lookup reads.
#include "fuzz_support.h"

#include "nas/network_utils.h"
#include "nas/synology_discovery_service.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray datagram = fuzz::inputBytes(data, size);
    if (SynologyDiscoveryService::hasSynologyMagic(datagram)) {
        const QString text = QString::fromUtf8(datagram);
        (void)SynologyDiscoveryService::parseDeviceInfo(QStringLiteral("192.168.1.20"),
                                                        NetworkUtils::macFromArpOutput(text));
    }
    const QString text = fuzz::inputText(data, size);
    (void)NetworkUtils::macFromArpTable(text, QStringLiteral("192.168.1.20"));
    (void)NetworkUtils::macFromArpOutput(text);
    return 0;
}
