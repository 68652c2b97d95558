#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

class AppLocalizations;

// The text and title of an alert, in the main page's language.
struct MainPageAlertText {
    QString text;
    QString title;
};

// Shows an alert over the main page once it is up and the app is unlocked
// (the main page reports itself ready after an unlock; it may be locked again
// by then). Nothing is shown when there is no main page. Completes when the
// alert has been shown.
QCoro::Task<void> alertOnceTheMainPageIsShown(std::function<MainPageAlertText(const AppLocalizations&)> texts);

} // namespace cirrodesk
