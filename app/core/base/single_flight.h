#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace cirrodesk {

namespace detail {
// The outcome of one run that several callers wait for.
class SharedOutcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool value = false;
    bool finishedInTime = false;
    std::exception_ptr error;

    void settle() { emit settled(); }

signals:
    void settled();
};

QCoro::Task<bool> awaitOutcome(std::shared_ptr<SharedOutcome> outcome);
} // namespace detail

// One run of an operation at a time: a caller that arrives while a run is in
// flight joins it and gets the same answer (or the same error). Interface
// thread only.
class SingleFlight {
public:
    SingleFlight();

    bool inFlight() const;
    // Runs operation unless a run is in flight; onJoin is called when this
    // caller joins a run instead.
    QCoro::Task<bool> run(std::function<QCoro::Task<bool>()> operation, std::function<void()> onJoin = {});

private:
    // The run in flight, or null; shared with the run so that it can clear it.
    std::shared_ptr<std::shared_ptr<detail::SharedOutcome>> _slot;
};

// Waits for the task or for the limit, whichever comes first; answers true
// when the task ended in time (its error, if it ended with one in time, is
// thrown). A task still running at the limit goes on unobserved.
QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::chrono::milliseconds limit);

} // namespace cirrodesk
