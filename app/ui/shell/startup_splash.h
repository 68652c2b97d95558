#pragma once

#include "base/global.h"

#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace cirrodesk {

class AppLocalizations;

// The start-up splash: the application's logo, its name and the current
// start-up phase followed by zero to three dots that advance every 450 ms
// while the splash is shown.
class StartupSplash : public QWidget {
    Q_OBJECT
public:
    static inline std::chrono::milliseconds dotInterval = std::chrono::milliseconds(450);

    explicit StartupSplash(QWidget* parent = nullptr);
    ~StartupSplash() override;

    int dotCount() const { return _dots; }
    bool dotsAdvancing() const;
    // The text under the name: the phase's label and the dots.
    QString phaseText() const;

    // The label of a phase; empty without a catalogue.
    static QString phaseLabel(const AppLocalizations* texts, StartupPhase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void refresh();

    QLabel* _name = nullptr;
    QLabel* _phase = nullptr;
    QWidget* _logo = nullptr;
    QTimer* _timer = nullptr;
    int _dots = 0;
};

} // namespace cirrodesk
