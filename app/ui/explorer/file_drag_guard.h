#pragma once

// The guard of the one in-app drag of files at a time: when the application
// stops being the active one during a drag (another application came to the
// front), the drop of that drag is ignored, so that a drop the user did not
// mean to make starts no transfer.

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <optional>

namespace cirrodesk {

class FileDragGuard : public QObject {
    Q_OBJECT
public:
    // The process's one guard.
    static FileDragGuard& instance();

    bool dragging() const { return _dragging; }
    const std::optional<QString>& interruptionReason() const { return _reason; }

    // Every drag source calls start when its drag starts and end when it ends,
    // dropped or not.
    void start();
    void end();
    // Keeps the first reason of the current drag.
    void interrupt(const QString& reason);
    // Asked by a drop target when a drop arrives.
    bool dropAllowed();

    // A change of the application's state while dragging.
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    bool _dragging = false;
    std::optional<QString> _reason;
    QMetaObject::Connection _subscription;
};

} // namespace cirrodesk
