#pragma once

#include <QObject>

namespace cirrodesk {

// Ends the requests it was given when cancel() is called.
class RcCancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return _cancelled; }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};

} // namespace cirrodesk
