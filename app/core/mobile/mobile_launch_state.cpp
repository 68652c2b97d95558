/*
 * Keeps the promotion's stored flags and builds the store links. Automatic showing depends on two
 * preference flags; the don't-show-again flag is also mirrored in an app-scoped observable, made
 * on first use, which its setter updates along with the preferences. Link building is independent
 * of that state: it takes a store and a page text and returns one address for the code and one for
 * the button.
 */
#include "mobile/mobile_launch_state.h"

#include "base/app_scoped.h"

#include "mobile/mobile_launch_config.h"

#include "base/dprint.h"
#include "base/preferences.h"

#include <QUrlQuery>

#include <memory>

namespace cirrodesk {

namespace {

bool mobileLaunchFlag(const Preferences& preferences, const char* key)
{
    try {
        return preferences.getBool(QString::fromLatin1(key)).value_or(false);
    } catch (const PreferenceTypeError&) {
        // An entry of another type must not raise an error in callers that only want a yes or no.
        return false;
    }
}

AppScoped<Observable<bool>> g_mobileLaunchHidden;

} // namespace

bool shouldAutoShowMobileLaunch(const Preferences& preferences)
{
    if (mobileLaunchFlag(preferences, kMobileLaunchShownKey))
        return false;
    return !mobileLaunchFlag(preferences, kMobileLaunchDontShowAgainKey);
}

Observable<bool>& mobileLaunchHidden()
{
    return g_mobileLaunchHidden.get([] {
        return new Observable<bool>(mobileLaunchFlag(Preferences::instance(), kMobileLaunchDontShowAgainKey));
    });
}

void setMobileLaunchDontShowAgain(Preferences& preferences, bool value)
{
    // The observable changes first and keeps the new value even if the write below fails.
    mobileLaunchHidden().set(value);
    const QString key = QString::fromLatin1(kMobileLaunchDontShowAgainKey);
    const bool written = value ? preferences.setBool(key, true) : preferences.remove(key);
    if (!written)
        appLogWarning(QStringLiteral("Mobile launch: could not save \"don't show again\": the preferences file refused the change"));
}

void markMobileLaunchShown(Preferences& preferences)
{
    if (!preferences.setBool(QString::fromLatin1(kMobileLaunchShownKey), true))
        appLogWarning(QStringLiteral("Mobile launch: could not save \"shown\": the preferences file refused the change"));
}

void resetMobileLaunchStateForTests()
{
    g_mobileLaunchHidden.reset();
}

MobileLaunchStoreLinks mobileLaunchStoreLinksFor(MobileLaunchStore store, const QString& page)
{
    MobileLaunchStoreLinks links;
    const QUrl url(page.trimmed());
    // A blank or invalid page leaves both links empty.
    if (page.trimmed().isEmpty() || !url.isValid())
        return links;
    if (store == MobileLaunchStore::appStore) {
        links.code = url;
        links.button = url;
        return links;
    }
    // The referrer is already percent-encoded, as the store expects it.
    const auto withReferrer = [&url](const char* referrer) {
        QUrl bare = url;
        QUrlQuery query(url);
        // A referrer already in the page is dropped so that only one remains: the query
        // id=a&referrer=b ends as id=a&referrer=utm_source%3Ddesktop.
        query.removeAllQueryItems(QStringLiteral("referrer"));
        // The null string removes the query altogether, so hasQuery() is false below and the
        // separator becomes "?".
        if (query.isEmpty())
            bare.setQuery(QString());
        else
            bare.setQuery(query);
        const QByteArray encoded = bare.toEncoded();
        // Joined as bytes so that %3D and %26 stay encoded; a decoded "&" would split the referrer
        // into several query parameters.
        return QUrl::fromEncoded(encoded + (bare.hasQuery() ? "&" : "?") + "referrer="
                                     + QByteArray(referrer),
                                 QUrl::StrictMode);
    };
    links.code = withReferrer("utm_source%3Ddesktop");
    links.button = withReferrer(
        "utm_source%3Dcirrodesk_desktop%26utm_medium%3Dpopup%26utm_campaign%3Dmobile_110_2026q4%26utm_content%3Ddesktop_dlg");
    return links;
}

MobileLaunchStoreLinks mobileLaunchStoreLinks(MobileLaunchStore store)
{
    return mobileLaunchStoreLinksFor(store, QString::fromUtf8(store == MobileLaunchStore::googlePlay
                                                                  ? CIRRODESK_MOBILE_PLAY_STORE_URL
                                                                  : CIRRODESK_MOBILE_APP_STORE_URL));
}

} // namespace cirrodesk
