#pragma once

#include "base/hook.h"

#include <QString>

class QWidget;

namespace cirrodesk {

// One explorer panel's place: the remote and the folder path of its active
// tab; two empty texts when the panel is not shown or has no tab.
struct MenuPanelPlace {
    QString remote;
    QString path;
    bool operator==(const MenuPanelPlace&) const = default;
};

// The defaults of a new batch job from the menu: source from the left
// panel, destination from the right one.
struct MenuBatchDefaults {
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    bool operator==(const MenuBatchDefaults&) const = default;
};

enum class MenuJobType { sync, copy };

// Opens a further window of the application (detached; failures are logged).
void openNewApplicationWindow();

// The dialogs and services the menu bar's entries open; each feature installs
// its own at start. The defaults do nothing.
struct MainMenuHooks {
    // --- Home --------------------------------------------------------------------
    // The job dialog for a job run once, pre-filled from panel 0.
    static inline Hook<void(QWidget* context, MenuJobType type)> showOneTimeJob { "MainMenuHooks::showOneTimeJob",
        [](QWidget*, MenuJobType) {} };
    // The job dialog for a new sync job.
    static inline Hook<void(QWidget* context)> showAddJob { "MainMenuHooks::showAddJob", [](QWidget*) {} };
    static inline Hook<void(QWidget* context, MenuBatchDefaults defaults)> showBatchWorkspace {
        "MainMenuHooks::showBatchWorkspace", [](QWidget*, MenuBatchDefaults) {} };
    // The job manager without a selected job.
    static inline Hook<void(QWidget* context)> showJobManager { "MainMenuHooks::showJobManager", [](QWidget*) {} };
    static inline Hook<void(QWidget* context, MenuPanelPlace source, MenuPanelPlace destination)> showFolderCompare {
        "MainMenuHooks::showFolderCompare", [](QWidget*, MenuPanelPlace, MenuPanelPlace) {} };
    static inline Hook<void(QWidget* context)> showOnboardingWizard { "MainMenuHooks::showOnboardingWizard",
        [](QWidget*) {} };
    // A further window of the application.
    static inline Hook<void()> createClientWindow { "MainMenuHooks::createClientWindow", realDefault,
                                                    [] { openNewApplicationWindow(); } };

    // --- Remote ------------------------------------------------------------------
    // The provider picker of a new remote, opened in no panel.
    static inline Hook<void(QWidget* context)> showNewRemoteDialog { "MainMenuHooks::showNewRemoteDialog",
        [](QWidget*) {} };
    static inline Hook<void(QWidget* context)> showRemoteManager { "MainMenuHooks::showRemoteManager", [](QWidget*) {} };
    static inline Hook<void(QWidget* context)> showSendToMobile { "MainMenuHooks::showSendToMobile", [](QWidget*) {} };
    static inline Hook<void(QWidget* context)> showMountManager { "MainMenuHooks::showMountManager", [](QWidget*) {} };

    // --- Settings and Help -------------------------------------------------------
    static inline Hook<void(QWidget* context)> showSettingsDialog { "MainMenuHooks::showSettingsDialog",
        [](QWidget*) {} };
    // A check for a new version of the application that the user asked for;
    // the update checker shows its own windows.
    static inline Hook<void(QWidget* context)> checkForUpdatesNow { "MainMenuHooks::checkForUpdatesNow",
        [](QWidget*) {} };
    // The mobile app's presentation, opened with the given source.
    static inline Hook<void(QWidget* context, const QString& source)> showMobileLaunchDialog {
        "MainMenuHooks::showMobileLaunchDialog", [](QWidget*, const QString&) {} };
    // The ribbon's mobile-app button; null: none. The button hides itself
    // for good once the user switched the mobile app's promotion off.
    static inline Hook<QWidget*(QWidget* parent)> buildMobileLaunchButton { "MainMenuHooks::buildMobileLaunchButton",
        [](QWidget*) -> QWidget* { return nullptr; } };
};

// The addresses the Help menu opens. An empty one hides its entry.
struct MainMenuLinks {
    // A mailto: address.
    QString feedbackAddress;
    // The site's "/support/" page with the query "utm_source=cirrodesk".
    QString supportPage;

    bool operator==(const MainMenuLinks&) const = default;

    // From an e-mail address and a site (scheme and host); blank ones give
    // empty addresses.
    static MainMenuLinks from(const QString& feedbackEmail, const QString& supportSite);
    // The addresses of this build: the build settings CIRRODESK_FEEDBACK_EMAIL
    // and CIRRODESK_SUPPORT_SITE (both empty unless the build sets them).
    // Tests may replace them.
    static MainMenuLinks& current();
};

} // namespace cirrodesk
