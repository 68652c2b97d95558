#pragma once

// The addresses of the interactive demonstrations on the product's web site,
// with the language prefix of the interface's locale.

#include "wizard/wizard_state.h"

#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

namespace cirrodesk {

struct WizardDemoLinks {
    // The web site's base address (no trailing slash needed).
    static inline QString siteBaseAddress = QStringLiteral("https://cirrodesk.app");

    // "zh-Hant", "zh-Hans", "ko", "ja", "de", "es", "fr", "id" or "" (none).
    static QString languagePrefix(const QLocale& locale);
    // The task's page name; none for a task without a demonstration (browse).
    static std::optional<QString> pageName(WizardTask task);
    static std::optional<QUrl> taskDemoUri(WizardTask task, const QLocale& locale = QLocale());
    static QUrl hubUri(const QLocale& locale = QLocale());
    // Sends "wizard_demo_open" with the demo name, then asks the platform to
    // open the address; a failure is only logged.
    static void open(const QUrl& address, const QString& demoName);
};

} // namespace cirrodesk
