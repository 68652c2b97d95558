#pragma once

#include "mobile/mobile_launch_state.h"

#include <QPainterPath>
#include <QWidget>

namespace cirrodesk {

// The mark of a store, drawn from its vector path (24 x 24 grid) in the
// widget's text colour.
class MobileLaunchStoreLogo : public QWidget {
    Q_OBJECT
public:
    explicit MobileLaunchStoreLogo(MobileLaunchStore store, int size = 14, QWidget* parent = nullptr);

    // The parsed marks, made once.
    static const QPainterPath& markPath(MobileLaunchStore store);
    // Their path data.
    static QString markPathData(MobileLaunchStore store);

    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MobileLaunchStore _store;
    int _size;
};

} // namespace cirrodesk
