#pragma once

#include "base/observable.h"

#include <QString>

namespace cirrodesk {

// The global alert that the main page shows as rich text.
struct AlertState {
    QString text;
    bool visible = false;
    bool operator==(const AlertState&) const = default;
};

class AlertNotifier : public Observable<AlertState> {
public:
    using Observable<AlertState>::Observable;

    void showAlert(const QString& text) { set(AlertState { text, true }); }
    void clearAlert() { set(AlertState {}); }
};

// The one alert holder of the process, created on first use.
AlertNotifier& globalAlertProvider();

} // namespace cirrodesk
