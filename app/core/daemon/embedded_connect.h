#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

// What making sure the embedded daemon runs came to.
struct EmbeddedStartAttempt {
    // No daemon answered, so a start was made.
    bool attempted = false;
    // A daemon answers now (it was running, or the start finished in time).
    bool running = false;
};

// Makes sure the embedded daemon runs: when nothing answers at its saved
// address, starts it with the stored rclone settings and waits at most limit.
// A start that finishes later stays running; whenever it succeeds the
// embedded record moves to the daemon's port. Never throws.
QCoro::Task<EmbeddedStartAttempt> ensureEmbeddedRcloneRunning(
    std::chrono::milliseconds limit = std::chrono::seconds(90));


} // namespace cirrodesk
