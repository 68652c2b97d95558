/*
 * Draws a text as a QR image: encodeQrCode supplies the modules, which are scaled to fill the
 * requested side and painted over white.
 */
#include "mobile/qr_image.h"

#include "mobile/qr_code.h"

#include <QPainter>

namespace cirrodesk {

QImage qrCodeImage(const QString& text, int side)
{
    const std::optional<QrCodeMatrix> code = encodeQrCode(text.toUtf8(), 0, QrErrorCorrection::low);
    if (!code)
        return {};
    constexpr int kQuietModules = 4;
    const int modules = code->size + 2 * kQuietModules;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // A fractional size is kept: 21 modules plus margins make 29, so a side of 290 gives 10 pixels
    // each and the code starts at pixel 40.
    const qreal module = qreal(side) / modules;
    for (int y = 0; y < code->size; ++y) {
        for (int x = 0; x < code->size; ++x) {
            if (code->dark(x, y))
                painter.drawRect(QRectF((x + kQuietModules) * module, (y + kQuietModules) * module, module, module));
        }
    }
    return image;
}

} // namespace cirrodesk
