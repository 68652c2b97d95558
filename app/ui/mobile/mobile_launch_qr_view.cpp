#include "ui/mobile/mobile_launch_qr_view.h"

#include <QPainter>

namespace cirrodesk {

namespace {
constexpr int kQrQuietMargin = 4;
} // namespace

MobileLaunchQrView::MobileLaunchQrView(const QByteArray& data, int version, QrErrorCorrection level, int side, QWidget* parent)
    : QWidget(parent)
    , _data(data)
    , _matrix(data.isEmpty() ? std::nullopt : encodeQrCode(data, version, level))
{
    setFixedSize(side, side);
}

void MobileLaunchQrView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A code reads only as dark modules on a light ground, whatever the theme.
    painter.fillRect(rect(), Qt::white);
    if (!_matrix) {
        QPen pen(Qt::darkGray, 2);
        painter.setPen(pen);
        const QRect box = rect().adjusted(width() / 3, height() / 3, -width() / 3, -height() / 3);
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        return;
    }
    // Whole pixels per module keep the code sharp; the rest widens the margin.
    const int inner = qMin(width(), height()) - 2 * kQrQuietMargin;
    const int module = qMax(1, inner / _matrix->size);
    const int origin = (qMin(width(), height()) - module * _matrix->size) / 2;
    for (int y = 0; y < _matrix->size; ++y) {
        for (int x = 0; x < _matrix->size; ++x) {
            if (_matrix->dark(x, y))
                painter.fillRect(QRect(origin + x * module, origin + y * module, module, module), Qt::black);
        }
    }
}

} // namespace cirrodesk
