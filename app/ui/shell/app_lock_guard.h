#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// Covers the window while the application is locked: the surface colour, the
// logo, the product name and a lock symbol; nothing under it can be used.
class AppLockCover : public QWidget {
    Q_OBJECT
public:
    explicit AppLockCover(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The app lock of one window: the cover while locked, the lock on minimise
// (and on a lock message), the password prompt on restore and on focus, and,
// in the main window, the prompt behind the show gate.
class AppLockGuard : public QObject {
    Q_OBJECT
public:
    explicit AppLockGuard(QWidget* window);
    ~AppLockGuard() override;

    // Asks for the password when the lock is on (one prompt at a time);
    // answers true when unlocked.
    QCoro::Task<bool> promptForPassword();
    bool lockOnRestore() const { return _lockOnRestore; }
    AppLockCover* cover() const { return _cover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<bool> askForPassword();
    void handleRestoreLockCheck();
    void onLockEngaged(bool promptNow);
    void updateCover();

    QPointer<QWidget> _window;
    AppLockCover* _cover = nullptr;
    bool _lockOnRestore = false;
    QList<QPointer<QWidget>> _disabled;
};

} // namespace cirrodesk
