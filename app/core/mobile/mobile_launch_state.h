#pragma once

#include "base/observable.h"

#include <QString>
#include <QUrl>

namespace cirrodesk {

class Preferences;

// Preference keys of the promotion.
inline constexpr char kMobileLaunchShownKey[] = "mobileLaunch110Shown";
inline constexpr char kMobileLaunchDontShowAgainKey[] = "mobileLaunch110DontShowAgain";
inline constexpr char kMobileLaunchButtonSeenKey[] = "mobileLaunch110ButtonSeen";

// Whether the promotion is still to be shown by itself: never once shown,
// never after the user switched it off. An unreadable entry counts as absent.
bool shouldAutoShowMobileLaunch(const Preferences& preferences);

// Whether the user switched the promotion off (its menu-bar button hides
// while true). Made on first use from the preferences.
Observable<bool>& mobileLaunchHidden();
// Sets the hidden state and stores it: true as the preference, false by
// removing the key. A failed write is logged as a warning.
void setMobileLaunchDontShowAgain(Preferences& preferences, bool value);
// Records that the dialog was shown; a failed write is logged as a warning.
void markMobileLaunchShown(Preferences& preferences);
// Tests only: the next mobileLaunchHidden() reads the preferences afresh.
void resetMobileLaunchStateForTests();

// The stores, in the order of their tiles.
enum class MobileLaunchStore { googlePlay, appStore };

// The page a store's code shows and the one its button opens, from the build
// settings (CIRRODESK_MOBILE_PLAY_STORE_URL, CIRRODESK_MOBILE_APP_STORE_URL);
// empty when the build has none. The Google Play page carries its referrer.
struct MobileLaunchStoreLinks {
    QUrl code;
    QUrl button;
};
MobileLaunchStoreLinks mobileLaunchStoreLinks(MobileLaunchStore store);
MobileLaunchStoreLinks mobileLaunchStoreLinksFor(MobileLaunchStore store, const QString& page);

} // namespace cirrodesk
