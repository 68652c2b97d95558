#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

namespace cirrodesk {

// A NAS that answered the discovery on the local network. Records are shared
// between the discovery's list and the dialogs that show it, so a DSM port
// edited in a dialog is seen by every later reader of the same run.
struct SynologyDevice {
    QString name;
    QString ipAddress;
    QString macAddress;
    int dsmPort = 5001;
    QString url;

    // The address of the device's DSM web page: its URL, ":" and its port.
    QString dsmAddress() const { return url + QLatin1Char(':') + QString::number(dsmPort); }
};

using SynologyDevicePtr = std::shared_ptr<SynologyDevice>;

} // namespace cirrodesk

Q_DECLARE_METATYPE(cirrodesk::SynologyDevicePtr)
