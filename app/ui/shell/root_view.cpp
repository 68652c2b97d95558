/*
 * Holds the layers of a window: the main page, built when rcloneReady turns true, and a splash
 * that covers it until uiReady is true as well. Signals about settings, readiness, lock and
 * remotes lead to onSettingsChanged(), updateContent() and wizardCheck(), which decide from the
 * current state rather than from the signal. As an event filter on the window, the view also saves
 * the geometry after a pause and hands closing to an asynchronous handler. In the main window it
 * starts and stops the control services.
 */
#include "ui/shell/root_view.h"

#include "base/detached_task.h"
#include "jobs/core_stats_notifier.h"
#include "ui/theme/theme_color_scheme.h"
#include "ipc/comm_client.h"
#include "base/dprint.h"
#include "ui/components/app_icons.h"
#include "ui/shell/window_geometry.h"
#include "ui/shell/startup_splash.h"
#include "settings/settings_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace cirrodesk {

namespace {

// Stands in for the main page until one is installed: an empty page that
// reports itself ready at once.
class PlaceholderMainPage : public QWidget {
public:
    explicit PlaceholderMainPage(QWidget* parent)
        : QWidget(parent)
    {
        // Deferred to the event loop because the page is constructed inside updateContent().
        // Setting the flag at once would re-enter that method while _mainPage is still null and
        // build a second page.
        QTimer::singleShot(0, this, [] { Global::uiReady().set(true); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::current().color(ColorRole::surface));
    }
};

// The close event has already been refused when this runs, so it is up to the handler whether the
// window goes away. A std::exception from it ends in the log and does not reach the detached task.
QCoro::Task<void> runCloseHandler()
{
    try {
        if (RootView::handleWindowClose) {
            co_await RootView::handleWindowClose();
        } else {
            // Until the close flow is installed the close button asks the
            // application to quit, so the process never lingers unseen.
            QCoreApplication::quit();
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("handleWindowClose failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

// The system brightness is sampled here, before a theme is applied, and onSettingsChanged() reuses
// that value for later themes.
RootView::RootView(QWidget* window, QString appVersion, QWidget* parent)
    : QWidget(parent)
    , _window(window)
    , _appVersion(std::move(appVersion))
    , _systemBrightness(systemBrightness())
{
    _geometryTimer = new QTimer(this);
    _geometryTimer->setSingleShot(true);
    _geometryTimer->setInterval(geometrySaveDelay);
    connect(_geometryTimer, &QTimer::timeout, this, [this] {
        if (!_window)
            return;
        try {
            WindowGeometry::saveWindowPositionAndSizeToPrefs(_window);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("saveWindowPositionAndSizeToPrefs failed: ") + QString::fromUtf8(error.what()));
        }
    });

    if (_window)
        _window->installEventFilter(this);

    // updateContent() uses the splash without a null check, so it has to exist before the signals
    // are connected.
    _splash = new StartupSplash(this);

    SettingsController& settings = SettingsController::instance();
    connect(&settings, &SettingsController::changed, this, &RootView::onSettingsChanged);
    connect(&Global::rcloneReady(), &ObservableNotifier::changed, this, &RootView::updateContent);
    connect(&Global::uiReady(), &ObservableNotifier::changed, this, &RootView::updateContent);
    connect(&Global::appLocked(), &ObservableNotifier::changed, this, [this] {
        updateContent();
        scheduleWizardCheck();
    });
    connect(&Global::remotesLoaded(), &ObservableNotifier::changed, this, &RootView::scheduleWizardCheck);

    // The first build fixes the brightness of the process.
    const ThemeMode mode = settings.state().themeMode();
    const bool dark = mode == ThemeMode::dark;
    logUsageEvent(dark ? QStringLiteral("dark_mode") : QStringLiteral("light_mode"));
    Global::setBrightness(dark ? Brightness::dark : Brightness::light);

    onSettingsChanged();
    updateContent();

    // Runs from the event loop, after construction is complete, and is dropped if the view is
    // destroyed first.
    if (Global::isMainWindow())
        QTimer::singleShot(0, this, [] { startControlServices(); });
}

RootView::~RootView()
{
    if (Global::isMainWindow())
        stopControlServices();
}

// Judges by the window background of the application palette: a lightness below 0.5 is dark,
// exactly 0.5 is light.
Brightness RootView::systemBrightness()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

// The system value counts only when the mode is neither light nor dark, so light mode on a dark
// system still gives a light theme.
AppTheme RootView::themeFor(const SettingsState& settings, Brightness system)
{
    Brightness brightness = system;
    if (settings.themeMode() == ThemeMode::light)
        brightness = Brightness::light;
    else if (settings.themeMode() == ThemeMode::dark)
        brightness = Brightness::dark;
    return createTheme(settings.themeColor(), brightness, settings.locale());
}

void RootView::applyTheme(const AppTheme& theme)
{
    QApplication::setWindowIcon(appWindowIcon(theme));
    // Only the family is replaced, which keeps the size and weight of the application font; an
    // empty family leaves the font as it is.
    if (!theme.fontFamily.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamily(theme.fontFamily);
        QApplication::setFont(font);
    }
    AppTheme::setCurrent(theme);
}

bool RootView::splashShown() const
{
    return _splash && !_splash->isHidden();
}

bool RootView::geometrySavePending() const
{
    return _geometryTimer->isActive();
}

void RootView::onSettingsChanged()
{
    const SettingsState& state = SettingsController::instance().state();
    if (_window)
        _window->setWindowTitle(QStringLiteral("Cirrodesk ") + _appVersion);
    const quint32 colour = quint32(state.themeColor().rgba());
    const int mode = int(state.themeMode());
    const QString locale = state.locale().name();
    // The settings signal also fires for changes unrelated to the look, so the theme is rebuilt
    // only if colour, mode or locale differs from what was last applied. _themeApplied forces the
    // first run, when there is nothing to compare with.
    if (!_themeApplied || colour != _themeColor || mode != _themeMode || locale != _themeLocale) {
        _themeApplied = true;
        _themeColor = colour;
        _themeMode = mode;
        _themeLocale = locale;
        applyTheme(themeFor(state, _systemBrightness));
    }
    scheduleWizardCheck();
}

void RootView::updateContent()
{
    // The page is built once and stays if rcloneReady later turns false; the splash then just
    // covers it again. A factory that returns null is asked again on the next call.
    if (Global::rcloneReady().value() && !_mainPage) {
        _mainPage = createMainPage ? createMainPage(this) : new PlaceholderMainPage(this);
        if (_mainPage) {
            _mainPage->setParent(this);
            _mainPage->show();
        }
        scheduleWizardCheck();
    }
    // Once the page is up, a secondary window answers the main window's
    // question about running jobs from its own job list.
    if (!Global::isMainWindow() && Global::uiReady().value() && !_jobsReaderInstalled) {
        // Keeps later calls from installing the reader again. The lambda captures nothing, so it
        // does not depend on this view's lifetime.
        _jobsReaderInstalled = true;
        CommClient::instance().setStateReader([] { return !CoreStatsNotifier::instance().jobs().isEmpty(); });
    }
    const bool splashWanted = !Global::rcloneReady().value() || !Global::uiReady().value();
    _splash->setVisible(splashWanted);
    layoutLayers();
}

void RootView::layoutLayers()
{
    // Order matters: each raise() puts its layer on top, so the splash ends up above the page.
    for (QWidget* layer : { _mainPage, static_cast<QWidget*>(_splash) }) {
        if (!layer)
            continue;
        layer->setGeometry(rect());
        layer->raise();
    }
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

// Defers the check so that the wizard opens from the event loop and not inside the signal handler
// that asked. Several checks can be queued together, and the state may change before they run, so
// wizardCheck() tests everything again.
void RootView::scheduleWizardCheck()
{
    if (!Global::remotesLoaded().value() || !_mainPage || _wizardShown)
        return;
    QPointer<RootView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->wizardCheck();
    });
}

void RootView::wizardCheck()
{
    if (_wizardShown || !_mainPage)
        return;
    // A check made while the app is locked is given up, not kept waiting; the change of appLocked
    // schedules a new one.
    if (Global::appLocked().value() || !Global::remotesLoaded().value())
        return;
    if (SettingsController::instance().state().wizardCompleted() || !remoteListIsEmpty())
        return;
    // Set before the wizard opens, so a check that runs while it is being shown does not open a
    // second.
    _wizardShown = true;
    showOnboardingWizard(_mainPage);
}

void RootView::saveWindowPositionAndSize()
{
    if (!Global::isMainWindow())
        return;
    _geometryTimer->setInterval(geometrySaveDelay);
    // Starting a running timer restarts it, so a drag that sends many move events leads to one
    // save, once geometrySaveDelay has passed without another event.
    _geometryTimer->start();
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowDeactivate:
        saveWindowPositionAndSize();
        break;
    case QEvent::WindowActivate:
        saveWindowPositionAndSize();
        break;
    case QEvent::WindowStateChange: {
        // A minimise saves nothing; a restore and any other change do.
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasMinimized = change->oldState().testFlag(Qt::WindowMinimized);
        // The event carries only the old state, so the new one is read from the window.
        const bool minimized = _window->windowState().testFlag(Qt::WindowMinimized);
        if (!minimized || wasMinimized)
            saveWindowPositionAndSize();
        break;
    }
    case QEvent::Close:
        // Returning true keeps the event from the window, whose own handling could accept the
        // close. The window thus stays while the handler runs, however long it waits.
        event->ignore();
        runDetached(runCloseHandler(), QStringLiteral("Closing the window"));
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cirrodesk
