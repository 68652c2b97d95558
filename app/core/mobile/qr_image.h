#pragma once

#include <QImage>
#include <QString>

namespace cirrodesk {

// The QR code of text (8-bit mode, error-correction level L, version chosen by
// size) as a black-on-white image of side pixels with a four-module quiet
// zone. A null image when the text does not fit any QR version.
QImage qrCodeImage(const QString& text, int side);

} // namespace cirrodesk
