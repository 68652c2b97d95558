#pragma once

#include "mobile/mobile_launch_auto_show.h"

#include <QObject>
#include <QPointer>

namespace cirrodesk {

class MainPage;
class MobileLaunchAutoShowSequencer;
class MobileLaunchVideoPrefetch;

// Turns the window's focus and restore events into a callback with the
// trigger "window focus" or "window restore".
class MobileLaunchWindowShownListener : public QObject {
    Q_OBJECT
public:
    explicit MobileLaunchWindowShownListener(std::function<void(const QString& trigger)> callback, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QString&)> _callback;
};

// The automatic showing of the promotion on the main page of the main window:
// its sequencer, its window listener and the prefetch it waits for.
class MobileLaunchAutoShowController : public QObject {
    Q_OBJECT
public:
    explicit MobileLaunchAutoShowController(QWidget* page);
    ~MobileLaunchAutoShowController() override;

    // The page's controller, made on first use.
    static MobileLaunchAutoShowController& of(QWidget* page);

    void run(const QString& trigger);
    void dispose();
    MobileLaunchAutoShowSequencer& sequencer() const { return *_sequencer; }

private:
    static QCoro::Task<MobileLaunchAutoShowResult> attempt(QPointer<MobileLaunchAutoShowController> self);

    QPointer<QWidget> _page;
    MobileLaunchAutoShowSequencer* _sequencer = nullptr;
    MobileLaunchWindowShownListener* _listener = nullptr;
    QPointer<MobileLaunchVideoPrefetch> _prefetch;
    bool _fetchVideo = true;
};

} // namespace cirrodesk
