#pragma once

#include "base/hook.h"
#include "ui/theme/app_theme.h"
#include "base/global.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QTimer;

namespace cirrodesk {

class SettingsState;
class StartupSplash;

// The root view of a window process, the content of its window: the start-up
// splash until rclone is ready, then the main page with the splash over it
// until the page reports itself ready. It applies the theme and the window
// title from the settings and follows their changes, and it saves the main
// window's geometry 2 s after the last move or resize. The app lock's cover,
// its re-lock on a minimise and its check on a restore or focus belong to the
// window's AppLockGuard, which watches the same window.
class RootView : public QWidget {
    Q_OBJECT
public:
    // --- pieces made by other parts of the shell --------------------------
    // The main page; the default is an empty page that reports itself ready.
    static inline Hook<QWidget*(QWidget* parent)> createMainPage { "RootView::createMainPage" };
    // The window's close button (the window itself never closes on it).
    static inline Hook<QCoro::Task<void>()> handleWindowClose { "RootView::handleWindowClose" };
    // The chat-bot control services of the application (main window only).
    static inline Hook<void()> startControlServices { "RootView::startControlServices", [] {} };
    static inline Hook<void()> stopControlServices { "RootView::stopControlServices", [] {} };
    // The first-run wizard: whether the remote list is empty, and opening it.
    static inline Hook<bool()> remoteListIsEmpty { "RootView::remoteListIsEmpty", [] { return false; } };
    static inline Hook<void(QWidget* context)> showOnboardingWizard { "RootView::showOnboardingWizard", [](QWidget*) {} };
    // Usage events.
    static inline Hook<void(const QString& event)> logUsageEvent { "RootView::logUsageEvent", [](const QString&) {} };

    static inline std::chrono::milliseconds geometrySaveDelay = std::chrono::seconds(2);

    // window: the top-level window this view fills (events and title).
    RootView(QWidget* window, QString appVersion, QWidget* parent = nullptr);
    ~RootView() override;

    // The brightness the system prefers, read before the first theme is
    // installed (the toolkit's default palette).
    static Brightness systemBrightness();

    StartupSplash* splash() const { return _splash; }
    QWidget* mainPage() const { return _mainPage; }
    bool splashShown() const;
    bool geometrySavePending() const;
    // The theme that the current settings select.
    static AppTheme themeFor(const SettingsState& settings, Brightness systemBrightness);
    // Applies a theme to the whole interface.
    static void applyTheme(const AppTheme& theme);

    // Restarts the geometry save timer (main window only).
    void saveWindowPositionAndSize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onSettingsChanged();
    void updateContent();
    void layoutLayers();
    void scheduleWizardCheck();
    void wizardCheck();

    QPointer<QWidget> _window;
    QString _appVersion;
    StartupSplash* _splash = nullptr;
    QWidget* _mainPage = nullptr;
    QTimer* _geometryTimer = nullptr;
    Brightness _systemBrightness = Brightness::light;
    bool _wizardShown = false;
    bool _jobsReaderInstalled = false;
    bool _themeApplied = false;
    quint32 _themeColor = 0;
    int _themeMode = -1;
    QString _themeLocale;
};

} // namespace cirrodesk
