#pragma once

#include "base/hook.h"
#include "l10n/app_localizations_support.h"
#include "l10n/ui_language.h"

#include <QLocale>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTranslator;

namespace cirrodesk {

class AppLocalizations;

// Holds the catalogue of this window process's interface language and Qt's
// own translations of its standard dialogs for the same language. Views read
// the catalogue through AppLocalizations::of() and rebuild on changed().
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    static LocalizationScope& instance();
    // Drops the process-wide scope (and its translators); tests start afresh.
    static void resetInstance();

    // The stored language setting's index ("tovir.uiLanguage", 0 = English).
    static Hook<int()> readUiLanguageIndex;
    // The folder with Qt's translation files.
    static Hook<QString()> qtTranslationsPath;

    ~LocalizationScope() override;

    // Installs the language of the stored setting (at start).
    void installFromSetting();
    // Switches the running interface to the language of the setting's index;
    // its locale becomes the default QLocale.
    void applyUiLanguage(int index);
    // Switches to the supported locale that serves locale; throws
    // UnsupportedLocaleError when none does.
    void setLocale(const AppLocale& locale);
    // Makes locale the default QLocale and switches the catalogue to it; a
    // locale without a catalogue keeps the current texts and is logged.
    void switchInterfaceLocale(const QLocale& locale);

    // The current catalogue; null before a language was installed.
    const AppLocalizations* current() const { return _current.get(); }
    std::shared_ptr<const AppLocalizations> currentShared() const { return _current; }
    // The matched supported locale of the current catalogue.
    AppLocale locale() const { return _locale; }
    // Whether Qt's own translations were found for the current language.
    bool qtTranslationsLoaded() const { return !_translators.empty(); }

signals:
    void changed();

private:
    LocalizationScope();
    void installQtTranslations(const AppLocale& requested);

    std::shared_ptr<const AppLocalizations> _current;
    AppLocale _locale;
    std::vector<std::unique_ptr<QTranslator>> _translators;
};

} // namespace cirrodesk
