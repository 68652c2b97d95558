#pragma once

#include "mobile/mobile_launch_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace cirrodesk {

enum class MobileLaunchAutoShowResult { shown, notDue, windowHidden, blocked };
QString mobileLaunchAutoShowResultName(MobileLaunchAutoShowResult result);

// What one attempt asks of its owner (the main page of the main window).
struct MobileLaunchAutoShowSteps {
    std::function<bool()> isDue;          // shouldAutoShowMobileLaunch
    std::function<bool()> isWindowVisible; // visible and not minimised
    std::function<bool()> isBlocked;      // a dialog lies over the main page
    std::function<bool()> isMounted;      // the main page still exists
    std::function<QCoro::Task<void>()> prefetch;
    std::function<void()> show;
    std::chrono::milliseconds waitStep { std::chrono::seconds(5) };
    int maxWaits = 24;
};

// One attempt: not due, hidden window or a gone page end it at once; then the
// video is prefetched, and while another dialog stays open the attempt looks
// again every waitStep, at most maxWaits times, before it gives up (blocked).
QCoro::Task<MobileLaunchAutoShowResult> tryAutoShowMobileLaunch(MobileLaunchAutoShowSteps steps);

// Runs attempts one at a time: an attempt that finds the window hidden arms
// the window listener, and a focus or restore event runs the next attempt;
// any other outcome disarms it. After dispose() nothing runs or arms again.
class MobileLaunchAutoShowSequencer : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QCoro::Task<MobileLaunchAutoShowResult>()> attempt;
        std::function<void()> arm;
        std::function<void()> disarm;
        std::function<bool()> isMounted;
        std::function<void(MobileLaunchAutoShowResult, const QString& trigger)> report;
    };

    explicit MobileLaunchAutoShowSequencer(Callbacks callbacks, QObject* parent = nullptr);

    QCoro::Task<void> run(QString trigger);
    void onWindowMaybeShown(const QString& trigger);
    void dispose();

    bool running() const { return _running; }
    bool armed() const { return _armed; }
    bool disposed() const { return _disposed; }

private:
    static QCoro::Task<void> runAttempts(QPointer<MobileLaunchAutoShowSequencer> self, QString trigger);
    void stopWaiting();

    Callbacks _callbacks;
    bool _running = false;
    bool _rerunRequested = false;
    bool _armed = false;
    bool _disposed = false;
};

} // namespace cirrodesk
