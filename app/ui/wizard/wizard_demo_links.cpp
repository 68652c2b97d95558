/*
 * Builds the web addresses of the demonstrations and opens them. An address is joined from the
 * site's base, an optional language prefix, the demo folder and an optional page name; without a
 * page it is the hub.
 */
#include "ui/wizard/wizard_demo_links.h"

#include "base/dprint.h"
#include "platform/platform.h"
#include "wizard/wizard_controller.h"

#include <exception>

namespace cirrodesk {

namespace {

// The code as the platform reads deprecated ones.
QString wizardDemoNormalisedLanguage(const QLocale& locale)
{
    // The two old codes handled below are replaced before any comparison, so languagePrefix needs
    // to know only the current ones.
    const QString code = QLocale::languageToCode(locale.language());
    if (code == QLatin1String("in"))
        return QStringLiteral("id");
    if (code == QLatin1String("iw"))
        return QStringLiteral("he");
    return code;
}

QUrl wizardDemoJoin(const QString& prefix, const std::optional<QString>& page)
{
    QStringList parts { WizardDemoLinks::siteBaseAddress };
    // Works on the list's own copy, so siteBaseAddress is unchanged. Without this, a base ending
    // in a slash would give a double slash after the join.
    while (parts.first().endsWith(QLatin1Char('/')))
        parts.first().chop(1);
    // An empty prefix is left out altogether, as joining it would also produce a double slash.
    if (!prefix.isEmpty())
        parts.append(prefix);
    parts.append(QStringLiteral("demo"));
    if (page)
        parts.append(*page);
    return QUrl(parts.join(QLatin1Char('/')));
}

} // namespace

QString WizardDemoLinks::languagePrefix(const QLocale& locale)
{
    const QString language = wizardDemoNormalisedLanguage(locale);
    if (language == QLatin1String("zh")) {
        // The script is tested first, then the territory: zh in TW counts as Traditional even when
        // the script does not say so, and zh in SG falls through to zh-Hans.
        if (locale.script() == QLocale::TraditionalHanScript)
            return QStringLiteral("zh-Hant");
        const QString country = QLocale::territoryToCode(locale.territory());
        if (country == QLatin1String("TW") || country == QLatin1String("HK") || country == QLatin1String("MO"))
            return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    static const QStringList own { QStringLiteral("ko"), QStringLiteral("ja"), QStringLiteral("de"),
                                   QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("id") };
    // Other languages get an empty prefix, which leads to the address without a language part.
    return own.contains(language) ? language : QString();
}

std::optional<QString> WizardDemoLinks::pageName(WizardTask task)
{
    if (task == WizardTask::browse)
        return std::nullopt;
    return wizardTaskName(task) + QStringLiteral("-demo");
}

std::optional<QUrl> WizardDemoLinks::taskDemoUri(WizardTask task, const QLocale& locale)
{
    const std::optional<QString> page = pageName(task);
    if (!page)
        return std::nullopt;
    return wizardDemoJoin(languagePrefix(locale), page);
}

QUrl WizardDemoLinks::hubUri(const QLocale& locale)
{
    return wizardDemoJoin(languagePrefix(locale), std::nullopt);
}

void WizardDemoLinks::open(const QUrl& address, const QString& demoName)
{
    // Logged before the attempt, so the event counts requests to open, including those that fail.
    WizardController::Hooks::logUsageEvent(QStringLiteral("wizard_demo_open"), { { QStringLiteral("demo"), demoName } });
    try {
        if (!Platform::instance().openUrl(address))
            appLogError(QStringLiteral("WelcomeStep: could not launch ") + address.toString());
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("WelcomeStep: could not launch ") + address.toString() + QStringLiteral(": ")
                    + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
