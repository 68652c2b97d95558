#pragma once

#include "rc/connection_info.h"
#include "ui/shell/explorer_panel_slot.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;

namespace cirrodesk {

class MainViewLayout;
class MainPageStatusBar;
class ResizeHandle;

// The page of every window: title bar, menu bar, one or two explorer panels
// over the information panel, and the status bar; without a connection the
// application log instead of the panels. One page per window process; the
// root view makes it with MainPage(parent) once rclone is ready.
//
// The page also starts the work that belongs to it: the start-up loads of
// the selected connection, the interface-ready watch and, in the main
// window, the timed start-up steps (startupSteps()). Everything the page
// needs of features built elsewhere goes through MainPageHooks
// (main_page_hooks.h); each hook's default does nothing.
class MainPage : public QWidget {
    Q_OBJECT
public:
    // Preference keys.
    static const QString kPanelCountKey;        // "panelCount"
    static const QString kLastUpdateCheckKey;   // "lastUpdateCheck"

    static constexpr int kResizeHandleHeight = 10;
    // Gap between the panel area and the information panel.
    static constexpr int kInfoPanelGap = 5;
    static constexpr double kInitialInfoPanelHeight = 240.0;
    // Panel handles that other screens may ask for (index 2 is never shown).
    static constexpr int kPanelHandleCount = 3;

    explicit MainPage(QWidget* parent = nullptr);
    ~MainPage() override;

    // The page of this process, null while there is none.
    static MainPage* current();
    // The panel count as last loaded or changed (1 or 2); read by code that
    // picks a target panel.
    static int shownPanelCount();
    // The state of panel index while the page shows it; null otherwise.
    static ExplorerPanelViewState* explorerPanel(int index);

    // --- state ---------------------------------------------------------------
    int panelCount() const { return _panelCount; }
    bool panelCountLoaded() const { return _panelCountLoaded; }
    double infoPanelHeight() const { return _infoPanelHeight; }
    bool isShellMaximized() const { return _shellMaximized; }
    // The connection the page was built for; none: the no-connection view.
    const std::optional<ConnectionInfo>& rememberedConnection() const { return _remembered; }
    bool showsMainView() const { return _remembered.has_value(); }
    // The state of one of this page's panels while it is shown.
    ExplorerPanelViewState* panelState(int index) const;
    QWidget* panelWidget(int index) const;
    QWidget* infoPanel() const { return _infoPanel; }
    MainPageStatusBar* statusBar() const { return _statusBar; }

    // --- actions -------------------------------------------------------------
    // One panel <-> two; logs the usage event and saves the count.
    void togglePanelCount();
    // Switches the explorer layout setting (vertical <-> horizontal).
    void updateExplorerLayout();
    // Shows source in panel 0 and destination in panel 1 (either may be
    // empty), switching to two panels first when one is shown.
    void openSourceAndDestinationRemote(const QString& source, const QString& destination);
    // A tab dragged from another panel dropped on panel target at atIndex.
    void moveTabBetweenPanels(const TabDragData& dragData, int target, int atIndex);
    // The information panel fills the content area (terminal maximised).
    void toggleShellMaximized();
    // A vertical move of dy pixels (positive downwards) on the resize handle.
    void dragResizeHandle(double dy);

    // --- rules ---------------------------------------------------------------
    // The panel count for a stored value: 2 when absent, else clamped to 1..2.
    static int panelCountFromStored(std::optional<qint64> stored);
    static int loadPanelCount();
    static void savePanelCount(int count);
    // The information panel height after a handle move of dy in a window of
    // the given height (h itself when the move is ignored).
    static double resizedInfoPanelHeight(double h, double dy, double windowHeight);
    // Whether the monthly update check is due: never checked, or 30 whole
    // days or more since the last check.
    static bool monthlyUpdateDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now);
    // "Connected to rclone <version> (<address>, <os>)"; empty without a
    // selected connection.
    static QString connectionInfoText(const ConnectionInfo* selected);

    // --- start-up ----------------------------------------------------------------
    // One timed start-up step of the main window; delays run from the first
    // frame, each step runs once.
    struct StartupStep {
        QString name;
        std::chrono::milliseconds delay;
        std::function<void(MainPage& page)> run;
    };
    // The main window's start-up steps, in the order they are registered.
    static QList<StartupStep> startupSteps();

    // Asks the selected connection's rclone for its version; true on HTTP
    // 200. An embedded connection that answers is recorded as the internal
    // connection.
    QCoro::Task<bool> testSelectedConnection();
    // Loads providers, options, remotes and mounts of a working connection;
    // otherwise opens the no-connection dialog after the next frame.
    QCoro::Task<void> initializeControllers();
    void showNoConnectionDialog();
    QCoro::Task<void> autoMount();
    QCoro::Task<void> checkForMonthlyUpdate();
    QCoro::Task<void> offerNas();
    void setUpTray();

signals:
    void panelCountChanged(int count);
    void shellMaximizedChanged(bool maximized);
    void infoPanelHeightChanged(double height);
    // The page switched from the no-connection view to the main view.
    void mainViewShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildFrame();
    QWidget* buildMainViewContent();
    void showMainView();
    void showNoConnectionView();
    void setPanelCount(int count);
    void syncPanels();
    void applyInfoPanelGeometry();
    void onConnectionChanged();
    void scheduleAlert();
    void showPendingAlert();
    void afterFirstFrame();
    void startUiReadyWatch();
    void uiReadyTick();
    bool panelsReady() const;
    void refreshStatusBar();

    struct PanelEntry {
        QPointer<QWidget> widget;
        ExplorerPanelViewState* state = nullptr;
        QPointer<QWidget> divider;
    };

    int _panelCount = 1;
    bool _panelCountLoaded = false;
    double _infoPanelHeight = kInitialInfoPanelHeight;
    bool _shellMaximized = false;
    std::optional<ConnectionInfo> _remembered;
    bool _alertScheduled = false;

    QWidget* _titleBar = nullptr;
    QWidget* _menuBar = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _noConnectionView = nullptr;
    QWidget* _mainContent = nullptr;
    MainViewLayout* _layout = nullptr;
    QWidget* _panelArea = nullptr;
    QWidget* _panelRow = nullptr;
    ResizeHandle* _resizeHandle = nullptr;
    QWidget* _infoPanel = nullptr;
    MainPageStatusBar* _statusBar = nullptr;
    QList<PanelEntry> _panels;

    QTimer* _uiReadyTimer = nullptr;
    int _uiReadyTicks = 0;
};

} // namespace cirrodesk
