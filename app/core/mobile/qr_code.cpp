/*
 * Encodes bytes with libqrencode and copies the symbol into a matrix that owns its modules, so the
 * library's object can be released before the caller uses the result.
 */
#include "mobile/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace cirrodesk {

std::optional<QrCodeMatrix> encodeQrCode(const QByteArray& data, int version, QrErrorCorrection level)
{
    QRecLevel qrLevel = QR_ECLEVEL_L;
    switch (level) {
    case QrErrorCorrection::low:
        qrLevel = QR_ECLEVEL_L;
        break;
    case QrErrorCorrection::medium:
        qrLevel = QR_ECLEVEL_M;
        break;
    case QrErrorCorrection::quartile:
        qrLevel = QR_ECLEVEL_Q;
        break;
    case QrErrorCorrection::high:
        qrLevel = QR_ECLEVEL_H;
        break;
    }
    // The deleter releases libqrencode's symbol on every return below, and a null result from a
    // failed encoding is allowed here.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), version, qrLevel),
        &QRcode_free);
    // libqrencode moves to a larger version when the data does not fit.
    if (!code || (version != 0 && code->version != version))
        return std::nullopt;
    QrCodeMatrix matrix;
    matrix.version = code->version;
    matrix.size = code->width;
    matrix.modules.reserve(qsizetype(code->width) * code->width);
    // Only the lowest bit of each libqrencode byte is the colour; the other bits describe the
    // module's role.
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.modules.append((code->data[i] & 1) != 0);
    return matrix;
}

} // namespace cirrodesk
