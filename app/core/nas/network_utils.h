#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace cirrodesk {

// Lookups in the operating system's view of the local network.
struct NetworkUtils {
    // The MAC address the ARP table holds for an IPv4 address, as the table
    // writes it; none when the table has no complete entry for it or cannot
    // be read. Linux reads the kernel's table (arpTablePath); other systems
    // ask the `arp` tool.
    static QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress);

    // The kernel table's text ("IP address  HW type  Flags  HW address ..."
    // rows): the hardware address of the complete entry for ipAddress.
    static std::optional<QString> macFromArpTable(const QString& tableText, const QString& ipAddress);
    // The first MAC address in the output of `arp -n <address>`, unchanged.
    static std::optional<QString> macFromArpOutput(const QString& output);

    static inline QString arpTablePath = QStringLiteral("/proc/net/arp");
    static inline std::chrono::milliseconds arpToolTimeout { 5000 };
};

} // namespace cirrodesk
