#pragma once

#include "base/hook.h"
#include "settings/settings_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class SettingsController;

// The settings of all window processes stay alike: every window reads and
// writes the same stores, and a window that stored a setting says so over the
// window channel ("settings_changed"; the main window passes it on to the
// other windows). A window told so reads its settings again, so its services
// (the main window's web server and bots among them) follow at once.
namespace WindowSettingsSync {

inline constexpr const char* kSettingsChanged = "settings_changed";

// Announces each setting the controller stores, once per turn of the event
// loop however many were stored. A later call replaces the earlier one.
void install(SettingsController& settings);

// Another window stored settings: reads them again and hands the record
// before and after to onChangedElsewhere.
QCoro::Task<void> followChangeElsewhere();

// The services of this window follow a change made in another window (the
// main window's web server starts, stops or moves).
inline Hook<QCoro::Task<void>(SettingsState before, SettingsState after)> onChangedElsewhere {
    "WindowSettingsSync::onChangedElsewhere", [](SettingsState, SettingsState) -> QCoro::Task<void> { co_return; }
};

} // namespace WindowSettingsSync

} // namespace cirrodesk
