/*
 * Builds the main page and keeps it in step with the selected connection, the panel count and
 * pending alerts. A stacked body between title bar and status bar shows a log view until a
 * connection is selected, then the menu bar, explorer panels and information panel. The
 * constructor builds the frame at once and loads the saved panel count from a zero timer, after
 * which the ready watch may succeed. Changes to the count go through setPanelCount, which has
 * syncPanels add or drop panels, and panelState is the guarded way to reach one.
 */
#include "ui/shell/main_page.h"
#include "rc/embedded_daemon_state.h"

#include "base/detached_task.h"
#include "rc/api_call_log.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "base/global.h"
#include "base/alert_provider.h"
#include "ui/components/ansi_parser.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "ui/components/log_history_view.h"
#include "base/preferences.h"
#include "ui/components/rich_text_alert_dialog.h"
#include "l10n/texts.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_status_bar.h"
#include "ui/shell/main_page_title_bar.h"
#include "ui/shell/main_view_layout.h"
#include "settings/settings_controller.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

// Key under which the count is stored as an integer. Renaming it makes saved choices unreadable,
// and pages then start with two panels.
const QString MainPage::kPanelCountKey = QStringLiteral("panelCount");
const QString MainPage::kLastUpdateCheckKey = QStringLiteral("lastUpdateCheck");

namespace {

// The page built last. A QPointer, so static callers get null instead of a dangling pointer once
// the page is gone.
QPointer<MainPage> g_current;
// Copy of the count for static callers, readable without a page. setPanelCount does not touch it,
// so the code that changes the count has to update it as well.
int g_shownPanelCount = 1;

// Paints the page's background in the theme's surface colour.
class SurfaceWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::current().color(ColorRole::surface));
    }
};

// Stands in for an explorer panel until the explorer provides its own: an
// empty surface without tabs, ready at once.
class PlaceholderPanel : public SurfaceWidget, public ExplorerPanelViewState {
public:
    PlaceholderPanel(int index, QWidget* parent)
        : SurfaceWidget(parent)
    {
        // Gives each panel its own name, such as "explorerPanel0" for the left one.
        setObjectName(QStringLiteral("explorerPanel%1").arg(index));
        setMinimumSize(120, 80);
    }
    // Lets panelsReady succeed without waiting for the time limit of the ready watch.
    bool tabsRestored() const override { return true; }
    void resetTabs() override {}
    void selectOrAddTabUsingRemoteName(const QString&) override {}
    void removeTabByIndex(int, bool) override {}
    void addTabWithRootItems(const QList<RemoteItem>&, const QString&, int) override {}
    void saveTabs() override {}
};

// Default information panel: a plain surface with a line along its top edge, which sets it off
// from what lies above.
class PlaceholderInfoPanel : public QWidget {
public:
    explicit PlaceholderInfoPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("infoPanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const AppTheme& t = AppTheme::current();
        painter.fillRect(rect(), t.color(ColorRole::surfaceContainerLow));
        painter.setPen(t.color(ColorRole::outlineVariant));
        painter.drawLine(0, 0, width(), 0);
    }
};

// The thin vertical line between two panels.
class PanelDivider : public QWidget {
public:
    explicit PanelDivider(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("panelDivider"));
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::current().color(ColorRole::outlineVariant));
    }
};

} // namespace

// Returns the same object twice, as the widget to lay out and as the state to talk to. A builder
// put in its place must keep the state alive as long as the widget, since panelState tests just
// the widget before handing out the state.
Hook<ExplorerPanelSlot(const ExplorerPanelSpec&, QWidget*)> MainPageHooks::buildExplorerPanel {
    "MainPageHooks::buildExplorerPanel", [](const ExplorerPanelSpec& spec, QWidget* parent) {
        auto* panel = new PlaceholderPanel(spec.panelIndex, parent);
        return ExplorerPanelSlot { panel, panel };
    }
};

Hook<QWidget*(MainPage&, QWidget*)> MainPageHooks::buildInfoPanel { "MainPageHooks::buildInfoPanel",
                                                                    [](MainPage&, QWidget* parent) {
                                                                        return static_cast<QWidget*>(
                                                                            new PlaceholderInfoPanel(parent));
                                                                    } };

MainPage::MainPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainPage"));
    // Set before the hooks and the frame, so that code they call can already find the page through
    // current().
    g_current = this;
    // The page's key handler: the shared Shift, Control and Command flags.
    new ModifierKeyTracker(this);

    MainPageHooks::initLocalNotification(*this);
    ConnectionController& connections = ConnectionController::instance();
    // Taken before buildFrame, which picks the first view by it. It is a copy, so
    // onConnectionChanged can later compare old and new values.
    if (const ConnectionPtr selected = connections.selectedConnection())
        _remembered = *selected;
    buildFrame();
    runDetached(initializeControllers(), QStringLiteral("Starting the controllers"));
    MainPageHooks::registerKeyHandler(*this);

    // Connected after buildFrame, because the handler may switch views and needs the stacked body
    // and the status bar.
    connect(&connections, &ConnectionController::changed, this, &MainPage::onConnectionChanged);
    connect(&globalAlertProvider(), &ObservableNotifier::changed, this, &MainPage::scheduleAlert);
    // An alert raised before this page existed sends no further signal, so the current state is
    // checked once by hand.
    scheduleAlert();

    startUiReadyWatch();
    // Runs when control returns to the event loop, and is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Settings are read from the controller as they are; then the saved
        // panel count replaces the single panel the page starts with.
        const int count = loadPanelCount();
        // Written before the panels change, so a slot on panelCountChanged already reads the
        // loaded count.
        g_shownPanelCount = count;
        setPanelCount(count);
        // Set last: until then panelsReady answers false, so the single starting panel cannot be
        // mistaken for the finished interface.
        _panelCountLoaded = true;
    });
    QTimer::singleShot(0, this, &MainPage::afterFirstFrame);
}

MainPage::~MainPage()
{
    if (_uiReadyTimer)
        _uiReadyTimer->stop();
    MainPageHooks::unregisterKeyHandler(*this);
    // Mount refresh and tray belong to the main window; closing another window leaves them
    // running.
    if (Global::isMainWindow()) {
        MainPageHooks::stopMountRefreshRunner();
        MainPageHooks::unregisterTrayListener(*this);
    }
    MainPageHooks::disposeMobileLaunch(*this);
    // A newer page may have registered itself meanwhile, and its entry must stay.
    if (g_current == this)
        g_current = nullptr;
}

MainPage* MainPage::current() { return g_current.data(); }

int MainPage::shownPanelCount() { return g_shownPanelCount; }

// Static way to a panel of the current page. Null without a page, or when panelState refuses the
// index.
ExplorerPanelViewState* MainPage::explorerPanel(int index)
{
    MainPage* page = current();
    return page ? page->panelState(index) : nullptr;
}

// Checks the index against both the wanted count and the built entries, as the two differ while
// setPanelCount is at work. Going from 2 to 1, panel 1 is refused before its widget is removed;
// going from 1 to 2, it is refused until it is built.
ExplorerPanelViewState* MainPage::panelState(int index) const
{
    if (index < 0 || index >= _panelCount || index >= _panels.size() || !_panels.at(index).widget)
        return nullptr;
    return _panels.at(index).state;
}

QWidget* MainPage::panelWidget(int index) const
{
    // Relies on the checks in panelState, so a panel without a state also gives null here.
    return panelState(index) ? _panels.at(index).widget.data() : nullptr;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void MainPage::buildFrame()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new MainPageTitleBar(Global::isMainWindow(), this);
    column->addWidget(_titleBar);
    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("mainPageBody"));
    // The stretch factor gives the body all the spare height; the title bar and the status bar
    // keep theirs.
    column->addWidget(_body, 1);
    _statusBar = new MainPageStatusBar(this);
    column->addWidget(_statusBar);
    if (_remembered)
        showMainView();
    else
        showNoConnectionView();
}

QWidget* MainPage::buildMainViewContent()
{
    // Made without a parent; showMainView adds it to the stacked body, which takes ownership.
    auto* content = new SurfaceWidget;
    content->setObjectName(QStringLiteral("mainViewContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _menuBar = MainPageHooks::buildMenuBar(*this, content);
    // The hook may return null, and the page then has no menu bar.
    if (_menuBar) {
        new WindowDragFilter(_menuBar, false);
        column->addWidget(_menuBar);
    }

    _panelArea = new QWidget;
    _panelArea->setObjectName(QStringLiteral("panelArea"));
    auto* areaColumn = new QVBoxLayout(_panelArea);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    _panelRow = new QWidget(_panelArea);
    _panelRow->setObjectName(QStringLiteral("panelRow"));
    auto* row = new QHBoxLayout(_panelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The panel row stretches, so the resize handle below it stays at the bottom edge of the panel
    // area.
    areaColumn->addWidget(_panelRow, 1);
    _resizeHandle = new ResizeHandle(_panelArea);
    areaColumn->addWidget(_resizeHandle);
    connect(_resizeHandle, &ResizeHandle::dragged, this, &MainPage::dragResizeHandle);

    _infoPanel = MainPageHooks::buildInfoPanel(*this, nullptr);
    _layout = new MainViewLayout(_panelArea, _infoPanel, content);
    column->addWidget(_layout, 1);
    // Comes after _panelRow is made, which syncPanels fills. It also catches up with a count that
    // was set while no connection was selected.
    syncPanels();
    // Needs _layout, and passes on the height and the maximized state the page already holds.
    applyInfoPanelGeometry();
    return content;
}

void MainPage::showMainView()
{
    // Built at the first call and reused afterwards, so the panels and their tabs outlive later
    // calls.
    if (!_mainContent) {
        _mainContent = buildMainViewContent();
        _body->addWidget(_mainContent);
    }
    _body->setCurrentWidget(_mainContent);
    // Dropped after the switch, so the stack does not show an empty body. removeWidget does not
    // delete the widget, hence deleteLater.
    if (_noConnectionView) {
        _body->removeWidget(_noConnectionView);
        _noConnectionView->deleteLater();
        _noConnectionView = nullptr;
    }
    _statusBar->setMainView(true);
}

void MainPage::showNoConnectionView()
{
    if (!_noConnectionView) {
        auto* log = new LogHistoryView(Global::appLogger());
        log->setObjectName(QStringLiteral("noConnectionLogView"));
        _noConnectionView = log;
        _body->addWidget(_noConnectionView);
    }
    _body->setCurrentWidget(_noConnectionView);
    _statusBar->setMainView(false);
}

// Makes _panels match _panelCount by working at the end of the list, so remaining panels keep
// their index. Before the main view is built there is no row, and the count just waits in
// _panelCount.
void MainPage::syncPanels()
{
    if (!_panelRow)
        return;
    auto* row = static_cast<QHBoxLayout*>(_panelRow->layout());
    while (_panels.size() > _panelCount) {
        PanelEntry entry = _panels.takeLast();
        for (QWidget* widget : { entry.widget.data(), entry.divider.data() }) {
            if (widget) {
                // deleteLater acts only once the event loop runs again. Hiding the widget frees
                // its space in the row now.
                widget->hide();
                widget->deleteLater();
            }
        }
    }
    while (_panels.size() < _panelCount) {
        const int index = int(_panels.size());
        PanelEntry entry;
        // The divider is stored with the panel to its right, so removing panel 1 takes the line
        // away too.
        if (index > 0) {
            entry.divider = new PanelDivider(_panelRow);
            row->addWidget(entry.divider);
        }
        ExplorerPanelSpec spec;
        spec.isFirst = index == 0;
        spec.panelIndex = index;
        // A panel may call back after the page is gone; the guard turns such a drop into nothing.
        // The captured index makes this panel the target.
        QPointer<MainPage> self(this);
        spec.onTabDropped = [self, index](const TabDragData& dragData, int atIndex) {
            if (self)
                self->moveTabBetweenPanels(dragData, index, atIndex);
        };
        const ExplorerPanelSlot slot = MainPageHooks::buildExplorerPanel(spec, _panelRow);
        entry.widget = slot.widget;
        entry.state = slot.state;
        if (slot.widget)
            row->addWidget(slot.widget, 1);
        // Appended even when the builder returned no widget: the loop needs the list to grow in
        // order to end, and panelState treats such an entry as missing.
        _panels.append(entry);
    }
}

void MainPage::applyInfoPanelGeometry()
{
    // Resize events can come before the main view exists, and there is nothing to lay out then.
    if (!_layout)
        return;
    _layout->setShellMaximized(_shellMaximized);
    _layout->setInfoPanelHeight(_infoPanelHeight);
}

void MainPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyInfoPanelGeometry();
}

void MainPage::refreshStatusBar()
{
    if (_statusBar)
        _statusBar->refresh();
}

// ---------------------------------------------------------------------------
// Panel count, layout, information panel
// ---------------------------------------------------------------------------

int MainPage::panelCountFromStored(std::optional<qint64> stored)
{
    // Nothing stored means two panels.
    if (!stored)
        return 2;
    // Clamped as a 64-bit value before narrowing, so a huge number cannot wrap: 0 gives 1, and 7
    // gives 2.
    return int(std::clamp<qint64>(*stored, 1, 2));
}

int MainPage::loadPanelCount()
{
    std::optional<qint64> stored;
    try {
        // A value of another type throws. It is logged and then handled like a missing one.
        stored = Preferences::instance().getInt(kPanelCountKey);
    } catch (const PreferenceTypeError& error) {
        appLogWarning(QStringLiteral("panelCount cannot be read; using two panels: ") + QString::fromUtf8(error.what()));
    }
    return panelCountFromStored(stored);
}

void MainPage::savePanelCount(int count)
{
    // A failed save is just logged; the panels on screen keep the new count.
    if (!Preferences::instance().setInt(kPanelCountKey, count))
        appLogWarning(QStringLiteral("panelCount could not be saved"));
}

// The order matters: syncPanels reads _panelCount, and listeners are told when the panels are
// already in place. An unchanged count emits nothing.
void MainPage::setPanelCount(int count)
{
    if (count == _panelCount)
        return;
    _panelCount = count;
    syncPanels();
    emit panelCountChanged(count);
}

void MainPage::togglePanelCount()
{
    // Worked out once, so the panels, the usage event, the shared copy and the saved value all get
    // the same number.
    const int count = _panelCount == 1 ? 2 : 1;
    setPanelCount(count);
    MainPageHooks::logUsageEvent(QStringLiteral("on_toggle_view_count"),
                                 { { QStringLiteral("viewCount"), QString::number(count) } });
    g_shownPanelCount = count;
    savePanelCount(count);
}

void MainPage::openSourceAndDestinationRemote(const QString& source, const QString& destination)
{
    if (_panelCount == 1) {
        // The panels are built as the count changes, so panel 1 exists
        // before the destination is handed to it.
        setPanelCount(2);
        // The count is not saved here, so the next start returns to what was stored last.
        g_shownPanelCount = 2;
    }
    // An empty name leaves its panel as it is, so one side can be opened alone.
    if (!source.isEmpty()) {
        if (ExplorerPanelViewState* panel = panelState(0))
            panel->selectOrAddTabUsingRemoteName(source);
        else
            appLogWarning(QStringLiteral("Cannot open the source: no explorer panel is shown"));
    }
    if (!destination.isEmpty()) {
        if (ExplorerPanelViewState* panel = panelState(1))
            panel->selectOrAddTabUsingRemoteName(destination);
        else
            appLogWarning(QStringLiteral("Cannot open the destination: no second explorer panel is shown"));
    }
}

void MainPage::moveTabBetweenPanels(const TabDragData& dragData, int target, int atIndex)
{
    // Both ends are looked up before anything changes. If either panel has gone since the drag
    // began, the tab stays where it was.
    ExplorerPanelViewState* source = panelState(dragData.panelIndex);
    ExplorerPanelViewState* destination = panelState(target);
    if (!source || !destination)
        return;
    source->removeTabByIndex(dragData.tabIndex, false);
    destination->addTabWithRootItems(dragData.rootItems, dragData.tabLabel, atIndex);
    // Saved once both panels are changed, so neither stored list misses the move.
    source->saveTabs();
    destination->saveTabs();
}

void MainPage::updateExplorerLayout()
{
    SettingsController& settings = SettingsController::instance();
    const ExplorerViewLayout layout = settings.state().explorerViewLayout();
    // The event carries the layout in force before the switch, not the new one.
    MainPageHooks::logUsageEvent(QStringLiteral("on_update_explorer_layout"),
                                 { { QStringLiteral("layout"), QStringLiteral("ExplorerViewLayout.") + enumName(layout) } });
    settings.updateExplorerViewLayout(layout == ExplorerViewLayout::vertical ? ExplorerViewLayout::horizontal
                                                                             : ExplorerViewLayout::vertical);
}

void MainPage::toggleShellMaximized()
{
    _shellMaximized = !_shellMaximized;
    applyInfoPanelGeometry();
    emit shellMaximizedChanged(_shellMaximized);
}

// New height h of the information panel after a drag by dy, where a positive dy points down and
// shrinks it. In a window 900 high, 300 dragged by -50 becomes 350, and 120 dragged by 40 stops at
// 100.
double MainPage::resizedInfoPanelHeight(double h, double dy, double windowHeight)
{
    // Close to the minimum a further downward drag is ignored: 105 stays 105 and does not jump to
    // 100.
    if (h <= 110 && dy > 0)
        return h;
    // An upward drag is ignored from 400 below the window height, which is 500 in a window 900
    // high.
    if (h >= windowHeight - 400 && dy < 0)
        return h;
    // A low window would put the upper limit below 100, such as 50 for a height of 250. std::clamp
    // needs its limits in order, so the limit never goes under 100.
    const double upper = std::max(100.0, windowHeight - 200);
    return std::clamp(h - dy, 100.0, upper);
}

void MainPage::dragResizeHandle(double dy)
{
    const double next = resizedInfoPanelHeight(_infoPanelHeight, dy, window()->height());
    // A refused drag returns the very same number, so an exact comparison is enough to skip the
    // layout and the signal.
    if (next == _infoPanelHeight)
        return;
    _infoPanelHeight = next;
    applyInfoPanelGeometry();
    emit infoPanelHeightChanged(next);
}

// ---------------------------------------------------------------------------
// Connection, alerts
// ---------------------------------------------------------------------------

QString MainPage::connectionInfoText(const ConnectionInfo* selected)
{
    if (!selected)
        return {};
    // No daemon of ours runs for the embedded connection (it went away, a
    // restart failed, or it is being started again): nothing to be
    // connected to.
    if (EmbeddedDaemonState::refusal(*selected))
        return {};
    // The text reads: the localized lead, "rclone", the version, then the address and the system
    // in brackets.
    return textsOf().connectedTo() + QStringLiteral(" rclone ") + selected->rcloneVersion() + QStringLiteral(" (")
        + selected->remoteAddress() + QStringLiteral(", ") + selected->os() + QStringLiteral(")");
}

void MainPage::onConnectionChanged()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // When the selection goes away, the page keeps its panels and the remembered connection, so
    // its return can be compared with it.
    if (!selected)
        return;
    if (!_remembered) {
        // A page that started without a working selection shows the panels
        // as soon as there is one.
        _remembered = *selected;
        showMainView();
        emit mainViewShown();
        return;
    }
    if (*_remembered == *selected)
        return;
    // Copied because _remembered is overwritten before the comparison below needs the old value.
    const ConnectionInfo previous = *_remembered;
    _remembered = *selected;
    // A changed entry that still means the same rclone keeps its tabs. For a different one they
    // are reset, as they belong to the former.
    if (!ConnectionController::isSameRclone(&previous, selected.get())) {
        for (int index : { 0, 1 }) {
            // Null for panel 1 while a single panel is shown.
            if (ExplorerPanelViewState* panel = panelState(index))
                panel->resetTabs();
        }
    }
}

void MainPage::scheduleAlert()
{
    // Several changes before the event loop runs again lead to a single dialog.
    if (!globalAlertProvider().value().visible || _alertScheduled)
        return;
    _alertScheduled = true;
    // Deferred so that the dialog does not open inside the notifier's signal or the page's
    // constructor.
    QTimer::singleShot(0, this, &MainPage::showPendingAlert);
}

void MainPage::showPendingAlert()
{
    // Reset ahead of the early return; otherwise an alert withdrawn in the meantime would block
    // all later ones.
    _alertScheduled = false;
    // Read again, because the text may have changed or been cleared since the call was scheduled.
    const AlertState alert = globalAlertProvider().value();
    if (!alert.visible)
        return;
    AnsiParser parser(AppTheme::current().isDark());
    parser.parse(alert.text);
    showRichTextDialog(this, parser.spans());
    globalAlertProvider().clearAlert();
}

// ---------------------------------------------------------------------------
// Interface-ready watch
// ---------------------------------------------------------------------------

void MainPage::startUiReadyWatch()
{
    // The flag is shared by the whole application, so a page built after it was set needs no
    // watch.
    if (Global::uiReady().value())
        return;
    if (!_uiReadyTimer) {
        _uiReadyTimer = new QTimer(this);
        connect(_uiReadyTimer, &QTimer::timeout, this, &MainPage::uiReadyTick);
    }
    _uiReadyTimer->stop();
    // A restarted watch gets its full time again.
    _uiReadyTicks = 0;
    _uiReadyTimer->start(MainPageTiming::uiReadyTick);
}

bool MainPage::panelsReady() const
{
    // The page starts with one panel, which could be ready before the saved count has added the
    // second.
    if (!_panelCountLoaded)
        return false;
    for (int index = 0; index < _panelCount; ++index) {
        const ExplorerPanelViewState* panel = panelState(index);
        // A panel that is wanted but not built counts as not ready.
        if (!panel || !panel->tabsRestored())
            return false;
    }
    return true;
}

void MainPage::uiReadyTick()
{
    ++_uiReadyTicks;
    // Upper limit for the wait: after the last tick the interface is declared ready even if a
    // panel has not restored its tabs.
    const bool timedOut = _uiReadyTicks >= MainPageTiming::uiReadyMaxTicks;
    if (!panelsReady() && !timedOut)
        return;
    _uiReadyTimer->stop();
    // This runs inside the timer's own signal, so the timer must not be deleted directly. Clearing
    // the pointer keeps the destructor from touching it later.
    _uiReadyTimer->deleteLater();
    _uiReadyTimer = nullptr;
    Global::uiReady().set(true);
}

} // namespace cirrodesk
