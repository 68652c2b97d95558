/*
 * Gives settings tests a private pair of stores, a scriptable legacy secret store and recorders in
 * place of two process-wide hooks. SetUp saves the hooks before replacing them, a test then seeds
 * the stores and reads them through load() or a controller, and TearDown puts the saved hooks
 * back. Both ways of loading block on the coroutine, so tests stay plain synchronous functions.
 * The application log is shared by the process and is not cleared here, so the fixture notes its
 * length at the start and looks only at later records.
 */
#pragma once

#include "settings/settings_controller.h"
#include "settings/settings_state.h"

#include "base/global.h"
#include "platform/legacy_secret_store.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/temp_environment.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace cirrodesk::test {

// A legacy secret store with scripted entries; a failure text makes every
// call throw it.
class FakeLegacySecretStore : public LegacySecretStore {
public:
    std::optional<QString> read(const QString& key) override
    {
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        const auto entry = entries.find(key);
        if (entry == entries.end())
            return std::nullopt;
        return entry->second;
    }
    // Removing a key that has no entry does nothing; only a failure text makes this throw.
    void remove(const QString& key) override
    {
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        entries.erase(key);
    }

    std::map<QString, QString> entries;
    QString failure;
};

// Fresh preferences and encrypted store in a private environment, with the
// process-wide hooks recorded and restored.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Save before the assignments below: saved later, these members would hold lambdas that
        // capture this fixture, and TearDown would leave them installed after it is gone.
        _savedSwitchLocale = SettingsController::switchLocale.function();
        _savedApplyAppLogFile = SettingsController::applyAppLogFile.function();
        _savedExecutableName = SettingsState::rcloneExecutableName.function();
        _savedApplicationFolder = SettingsState::applicationFolder.function();
        _firstLogRecord = Global::appLogger().history().size();

        SettingsController::switchLocale = [this](const QLocale& locale) { switchedLocales.append(locale); };
        SettingsController::applyAppLogFile = [this](const SettingsState& state) {
            appliedLogSettings.append(state.saveAppLogToFile());
        };
        LegacySecretStore::setInstance(&legacyStore);
        preferences = std::make_unique<Preferences>(env.root() + QStringLiteral("/preferences.ini"));
        // The encrypted store keeps its entries inside the same preferences, so those must be
        // built first, and their earlier declaration makes them outlive it.
        securePreferences = std::make_unique<SecureSharedPreferences>(*preferences);
    }

    void TearDown() override
    {
        SettingsController::resetForTests();
        // The instance is a member of this fixture, so the global pointer must be dropped before
        // the fixture is destroyed.
        LegacySecretStore::setInstance(nullptr);
        SettingsController::switchLocale = _savedSwitchLocale;
        SettingsController::applyAppLogFile = _savedApplyAppLogFile;
        SettingsState::rcloneExecutableName = _savedExecutableName;
        SettingsState::applicationFolder = _savedApplicationFolder;
    }

    // Every call builds a new state from the stores, so two calls in a row act like two starts of
    // the application.
    SettingsState load() { return QCoro::waitFor(SettingsState::createFromPreferences(*preferences, *securePreferences)); }

    // A controller over the fixture's stores with the settings loaded.
    std::unique_ptr<SettingsController> loadedController()
    {
        auto controller = std::make_unique<SettingsController>(*preferences, *securePreferences);
        QCoro::waitFor(controller->loadSettings());
        return controller;
    }

    // Messages logged since the test began.
    QStringList logMessages() const
    {
        QStringList messages;
        const auto history = Global::appLogger().history();
        // The clamp covers a history that became shorter than at the start: with 10 records noted
        // and 4 present, the loop begins at 4 and returns nothing.
        for (qsizetype i = std::min<qsizetype>(_firstLogRecord, history.size()); i < history.size(); ++i)
            messages.append(history[i].message);
        return messages;
    }
    bool logMentions(const QString& text) const
    {
        for (const QString& message : logMessages()) {
            if (message.contains(text))
                return true;
        }
        return false;
    }

    static QString documentsFolder() { return qEnvironmentVariable("HOME") + QStringLiteral("/Documents"); }

    TempEnvironment env;
    FakeLegacySecretStore legacyStore;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> securePreferences;
    QList<QLocale> switchedLocales;
    QList<bool> appliedLogSettings;

private:
    decltype(SettingsController::switchLocale)::Function _savedSwitchLocale;
    decltype(SettingsController::applyAppLogFile)::Function _savedApplyAppLogFile;
    decltype(SettingsState::rcloneExecutableName)::Function _savedExecutableName;
    decltype(SettingsState::applicationFolder)::Function _savedApplicationFolder;
    qsizetype _firstLogRecord = 0;
};

} // namespace cirrodesk::test
