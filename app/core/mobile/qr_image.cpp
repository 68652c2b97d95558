#include "mobile/qr_image.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace cirrodesk {

QImage qrCodeImage(const QString& text, int side)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_L),
        QRcode_free);
    if (!code)
        return {};
    constexpr int kQuietModules = 4;
    const int modules = code->width + 2 * kQuietModules;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const qreal module = qreal(side) / modules;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                painter.drawRect(QRectF((x + kQuietModules) * module, (y + kQuietModules) * module, module, module));
        }
    }
    return image;
}

} // namespace cirrodesk
