#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace cirrodesk {

enum class QrErrorCorrection { low, medium, quartile, high };

// The modules of a QR code, row by row; true is dark.
struct QrCodeMatrix {
    int version = 0;
    int size = 0; // modules per side
    QList<bool> modules;

    bool dark(int x, int y) const { return modules.at(y * size + x); }
};

// data as a QR code of exactly this version (libqrencode, 8-bit mode), or of
// the smallest version that holds it when version is 0; nothing when data does
// not fit that version (or any) at that level.
std::optional<QrCodeMatrix> encodeQrCode(const QByteArray& data, int version, QrErrorCorrection level);

} // namespace cirrodesk
