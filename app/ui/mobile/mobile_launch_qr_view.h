#pragma once

#include "mobile/qr_code.h"

#include <QWidget>

#include <optional>

namespace cirrodesk {

// A QR code of a fixed version and level, drawn dark on white with a quiet
// margin; data that does not fit shows an error mark instead.
class MobileLaunchQrView : public QWidget {
    Q_OBJECT
public:
    MobileLaunchQrView(const QByteArray& data, int version, QrErrorCorrection level, int side, QWidget* parent = nullptr);

    bool hasCode() const { return _matrix.has_value(); }
    const QByteArray& data() const { return _data; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray _data;
    std::optional<QrCodeMatrix> _matrix;
};

} // namespace cirrodesk
