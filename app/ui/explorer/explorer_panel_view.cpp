/*
 * Shows one explorer panel: a bar of draggable tabs above a stack with one ExplorerView per tab,
 * or a page of remote cards when no tab is open. PanelTabs holds the tab list; its changed signal
 * leads to rebuild, which brings the views, the bar and the visible page into line with it, so
 * user actions change the model and not the widgets. An application-wide event filter notes the
 * last pressed panel and runs the tab drags. The active panel index and the dragged tab are
 * static, which lets panels hand a tab to one another.
 */
#include "ui/explorer/explorer_panel_view.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "explorer/local_disk_roots.h"
#include "mounts/mount_targets.h"
#include "mounts/smb_mount_finder.h"
#include "photo_library/icloud_library.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_tab_item.h"
#include "ui/explorer/explorer_hooks.h"
#include "ui/explorer/explorer_view.h"
#include "ui/remotes/remote_panel.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/theme/theme_icons.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QDrag>
#include <QPainter>
#include <QPainterPath>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kExplorerTabMime = QStringLiteral("application/x-cirrodesk-explorer-tab");
constexpr int kExplorerTabBarHeight = 32;
constexpr int kExplorerAddButtonWidth = 32;
const char* const kExplorerTabIndexProperty = "explorerTabIndex";

// Gives panel and tab as text, so tab 2 of panel 0 becomes "0:2". Drag and drop compare these
// bytes whole and do not parse them, so both sides must build them here.
QByteArray explorerTabDragPayload(int panelIndex, int tabIndex)
{
    return QByteArray::number(panelIndex) + ':' + QByteArray::number(tabIndex);
}

// Drawn over a tab while tabs are dragged: the empty place of the dragged
// tab, or the insertion mark on the tab a drag is over.
class ExplorerTabDragOverlay : public QWidget {
public:
    enum class Kind { placeholder, insertionMark };

    ExplorerTabDragOverlay(Kind kind, QWidget* tab)
        : QWidget(tab)
        , _kind(kind)
    {
        setObjectName(kind == Kind::placeholder ? QStringLiteral("explorerTabDragPlaceholder")
                                                : QStringLiteral("explorerTabDropMark"));
        // Without this the overlay would take the mouse and drag events of the tab under it, and
        // the panel's event filter, which handles only direct children of the tab bar, would miss
        // them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(tab->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const AppTheme& theme = AppTheme::current();
        if (_kind == Kind::insertionMark) {
            painter.fillRect(QRect(0, 0, 2, height()), theme.color(ColorRole::primary));
            return;
        }
        // The surface colour is laid down first to cover the tab's own content, since the box
        // painted over it lets 70 percent show through.
        painter.fillRect(rect(), theme.color(ColorRole::surface));
        QColor box = theme.color(ColorRole::primary);
        box.setAlphaF(0.3f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(box);
        // Rounded upper corners only: the lower ones are squared off below.
        constexpr qreal radius = 8;
        // In a tab 32 high the square strip covers y 24 to 32, which fills in the two lower
        // rounded corners. The union is painted as one shape, since two separate half-transparent
        // fills would be stronger where they overlap.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        QPainterPath square;
        square.addRect(QRectF(0, height() - radius, width(), radius));
        painter.drawPath(path.united(square));
    }

private:
    Kind _kind;
};

QIcon explorerTabIcon(const RemoteItem& item)
{
    const QImage image = item.isLocal ? RemoteItem::getLocalIconImage(24) : item.getIconImage(24);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// The photo tab's icon turns, one turn per 3 s, while sync progress keeps
// arriving, and stands upright again 3 s after the last of it. The animation,
// the timer and the connection belong to the tab and end with it.
void explorerTabSpinWhileSyncing(CustomTabItem* item)
{
    auto* turn = new QVariantAnimation(item);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(3000);
    turn->setLoopCount(-1);
    QObject::connect(turn, &QVariantAnimation::valueChanged, item,
                     [item](const QVariant& value) { item->setIconAngle(value.toReal()); });
    auto* quiet = new QTimer(item);
    quiet->setSingleShot(true);
    quiet->setInterval(3000);
    QObject::connect(quiet, &QTimer::timeout, item, [item, turn] {
        turn->stop();
        item->setIconAngle(0);
    });
    QObject::connect(&ICloudLibrary::instance().icloudSyncProgressNotifier, &ObservableNotifier::changed, item,
                     [turn, quiet] {
                         if (turn->state() != QAbstractAnimation::Running)
                             turn->start();
                         // Each progress signal starts the 3 s wait afresh, so the stop comes only
                         // after a pause in the signals. A rebuild of the bar makes a new item,
                         // which stands upright until the next signal.
                         quiet->start();
                     });
}

// The invitation of an empty panel when the connection has no remote: a
// picture above the text in a bordered area that lightens under the pointer.
class ExplorerAddStorageArea : public QFrame {
public:
    ExplorerAddStorageArea(const QString& text, QWidget* parent)
        : QFrame(parent)
    {
        // The style sheet below selects by this name, so the border and the hover colour reach
        // this frame and not its labels; the two must change together.
        setObjectName(QStringLiteral("clickToAddYourStorage"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        followTheme(this, [this] {
            const AppTheme& theme = AppTheme::current();
            setStyleSheet(QStringLiteral("#clickToAddYourStorage { border: 1px solid %1; border-radius: 12px; }"
                                         "#clickToAddYourStorage:hover { background: %2; }")
                              .arg(theme.color(ColorRole::outline).name(),
                                   theme.color(ColorRole::surfaceContainerHigh).name()));
        });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 30, 40, 30);
        layout->setSpacing(20);
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("addYourStoragePicture"));
        picture->setPixmap(QIcon(QStringLiteral(":/cirrodesk/add_your_storage.svg")).pixmap(160, 160));
        picture->setFixedSize(160, 160);
        picture->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("addYourStorageText"));
        label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        QFont font = AppTheme::current().font(TextStyle::titleLarge);
        font.setBold(true);
        label->setFont(font);
        setThemePalette(label, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }

    std::function<void()> onClicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Counts as a click only when the left button is released inside the area, so a press can
        // be called off by moving away first.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClicked)
            onClicked();
        QFrame::mouseReleaseEvent(event);
    }
};

QList<RemoteItem> explorerShareRoots(const QList<SmbMount>& mounts)
{
    QList<LocalShare> shares;
    for (const SmbMount& mount : mounts)
        shares.append(LocalShare { mount.remote, mount.localPath, mount.mountedBy });
    return localShareRootItems(shares);
}

// A Windows daemon's drives, asked of the daemon one letter at a time: they
// take the place of the first guess (the home drive).
QCoro::Task<std::optional<QList<RemoteItem>>> explorerLaterLocalRootItems()
{
    // No value means there is no better list: the daemon does not run on Windows, or it named no
    // drive letters.
    const LocalDiskTarget target = localDiskTargetOfSelectedConnection();
    if (target.os != QStringLiteral("windows"))
        co_return std::nullopt;
    const QStringList letters = co_await mount_targets::localDriveLetters(target.isInternal);
    QMap<QString, QString> names;
    // Drive details are asked for only when the target is internal; otherwise names stays empty
    // and windowsDriveRootItems gets an empty map.
    if (target.isInternal) {
        const AppLocalizations& texts = textsOf();
        const QMap<QString, WindowsDriveInfo> infos = co_await mount_targets::windowsDriveInfos();
        for (auto it = infos.cbegin(); it != infos.cend(); ++it)
            names.insert(it.key(), mount_targets::windowsDriveDisplayName(*it, texts.localDisk(), texts.driveTypeNetwork(),
                                                                          texts.driveTypeOptical(),
                                                                          texts.driveTypeRemovable()));
    }
    if (letters.isEmpty())
        co_return std::nullopt;
    co_return windowsDriveRootItems(target, letters, names);
}

} // namespace

// The index of the panel last pressed, set in eventFilter, without a value until the first press.
// It can point past the panels now shown, which targetPanelIndex checks.
std::optional<int> ExplorerPanelView::activePanelIndex;

// The tab in flight, for the panels of this process. It is filled just before QDrag::exec and
// cleared after it, so a drop finds it only while the drag is running; the mime data carries no
// more than the indexes.
std::optional<TabDragData>& ExplorerPanelView::draggedTab()
{
    static std::optional<TabDragData> dragged;
    return dragged;
}

const QString& ExplorerPanelView::tabMimeType()
{
    return kExplorerTabMime;
}

// Tabs are 150 wide until they and the add button no longer fit, then share the rest equally. At a
// width of 1000, six tabs need 6 * 150 + 32 = 932 and keep 150; seven need 1082 and get (1000 -
// 32) / 7 = 138, rounded down.
int ExplorerPanelView::calculateTabWidth(int availableWidth, int tabCount)
{
    if (tabCount > 0 && tabCount * 150 + kExplorerAddButtonWidth > availableWidth)
        return (availableWidth - kExplorerAddButtonWidth) / tabCount;
    return 150;
}

// Takes the preferred panel, then the active one, then panel 0, passing over an index outside the
// count. With one panel shown and panel 1 still marked active, the result is 0. A count of 0 gives
// 0 as well, so the panel may not exist.
int ExplorerPanelView::targetPanelIndex(std::optional<int> active, int count, std::optional<int> preferred)
{
    if (preferred && *preferred >= 0 && *preferred < count)
        return *preferred;
    if (active && *active >= 0 && *active < count)
        return *active;
    return 0;
}

ExplorerPanelView::ExplorerPanelView(const ExplorerPanelSpec& spec, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , _spec(spec)
{
    setObjectName(QStringLiteral("explorerPanel%1").arg(spec.panelIndex));
    setMinimumSize(120, 80);
    _tabs = new PanelTabs(spec.panelIndex, spec.isFirst, preferences, this);
    _tabs->logUsageEvent = [](const QString& event, const QVariantMap& parameters) {
        MainPageHooks::logUsageEvent(event, parameters);
    };
    // The system's mounted shares are polled from the first panel on; the
    // first panel's local disk tab shows them.
    SmbMountsPoller& shares = SmbMountsPoller::instance();
    shares.start();
    if (spec.isFirst) {
        _tabs->laterLocalRootItems = &explorerLaterLocalRootItems;
        QPointer<PanelTabs> tabs(_tabs);
        connect(&shares, &SmbMountsPoller::mountsChanged, this, [tabs](const QList<SmbMount>& mounts) {
            if (tabs)
                tabs->applyLocalShares(explorerShareRoots(mounts));
        });
        connect(&shares, &SmbMountsPoller::pollFailed, this, [](const QString& error) {
            appLogError(QStringLiteral("Failed to retrieve SMB mounts: ") + error);
        });
        // Applies the mounts already known, without waiting for the next signal.
        // PanelTabs::changed is not connected yet, so this cannot reach rebuild before the bar and
        // the stack exist.
        _tabs->applyLocalShares(explorerShareRoots(shares.mounts()));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _tabBar = new QWidget(this);
    _tabBar->setObjectName(QStringLiteral("explorerTabBar"));
    _tabBar->setFixedHeight(kExplorerTabBarHeight);
    _tabBarLayout = new QHBoxLayout(_tabBar);
    _tabBarLayout->setContentsMargins(0, 0, 0, 0);
    _tabBarLayout->setSpacing(0);
    _addButton = new QToolButton(_tabBar);
    _addButton->setObjectName(QStringLiteral("explorerAddTab"));
    _addButton->setText(QStringLiteral("+"));
    _addButton->setFixedSize(kExplorerAddButtonWidth, kExplorerTabBarHeight);
    _addButton->setToolTip(textsOf(this).newRemote());
    _addButton->setAccessibleName(textsOf(this).newRemote());
    // The button is a drop target too: eventFilter gives it the index after the last tab, so a
    // drop on it asks for the place at the end.
    _addButton->setAcceptDrops(true);
    connect(_addButton, &QToolButton::clicked, this, &ExplorerPanelView::showAddMenu);
    layout->addWidget(_tabBar);

    _stack = new QStackedWidget(this);
    layout->addWidget(_stack, 1);
    _empty = new QWidget(_stack);
    _empty->setObjectName(QStringLiteral("explorerEmptyPanel"));
    new QVBoxLayout(_empty);
    _stack->addWidget(_empty);

    // Every press inside the panel makes it the active one; the tab bar's
    // drags and drops are seen here too.
    qApp->installEventFilter(this);
    connect(_tabs, &PanelTabs::changed, this, &ExplorerPanelView::rebuild);
    // A tab whose view is not built yet gets the volume with its roots.
    connect(_tabs, &PanelTabs::localVolumeAdded, this, [this](quint64 tabId, const RemoteItem& item) {
        if (ExplorerView* view = viewOf(tabId))
            view->addLocalVolume(item);
    });
    connect(_tabs, &PanelTabs::localVolumeRemoved, this, [this](quint64 tabId, const RemoteItem& item) {
        if (ExplorerView* view = viewOf(tabId))
            view->removeLocalVolume(item);
    });
    connect(_tabs, &PanelTabs::tabSelected, this, [this](int) {
        if (ExplorerView* view = selectedView())
            view->onTabActivated();
    });
    connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, this, [this] {
        if (_tabs->tabs().isEmpty())
            rebuildEmptyView();
    });
    // The remote cards and the tab labels take a new language at once.
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, [this] {
        _tabs->relabelLocalTabs();
        _addButton->setToolTip(textsOf(this).newRemote());
        _addButton->setAccessibleName(textsOf(this).newRemote());
        rebuildTabBar();
        if (_tabs->tabs().isEmpty())
            rebuildEmptyView();
    });
    rebuild();
    // The start runs after the current event.
    QPointer<PanelTabs> tabs(_tabs);
    QTimer::singleShot(0, this, [tabs] {
        if (tabs)
            runDetached(tabs->start(), QStringLiteral("Opening the panel tabs"));
    });
}

ExplorerPanelView::~ExplorerPanelView()
{
    // Taken out first, so no application event reaches eventFilter while the members and child
    // widgets are being destroyed.
    qApp->removeEventFilter(this);
}

// Null when no tab is selected, and also when the selected tab is new and syncViews has not yet
// built its view.
ExplorerView* ExplorerPanelView::selectedView() const
{
    const ExplorerTabViewContent* tab = _tabs->selectedTab();
    return tab ? _views.value(tab->id) : nullptr;
}

// syncViews comes first, because selectedView can find a view for a new tab only once it is in
// _views.
void ExplorerPanelView::rebuild()
{
    syncViews();
    rebuildTabBar();
    if (_tabs->tabs().isEmpty()) {
        rebuildEmptyView();
        _stack->setCurrentWidget(_empty);
    } else if (ExplorerView* view = selectedView()) {
        _stack->setCurrentWidget(view);
    }
}

// Matches views to tabs by tab id and not by position, so a reordered tab keeps its view. Missing
// views are made, and views whose id is gone are dropped.
void ExplorerPanelView::syncViews()
{
    QSet<quint64> alive;
    for (const ExplorerTabViewContent& tab : _tabs->tabs()) {
        alive.insert(tab.id);
        if (_views.contains(tab.id))
            continue;
        const RemoteItem root = tab.rootItems.isEmpty() ? RemoteItem(tab.tabLabel, QString()) : tab.rootItems.first();
        auto* view = new ExplorerView(tab.rootItems, root, _spec.panelIndex, tab.tabIndex, _stack);
        _stack->addWidget(view);
        _views.insert(tab.id, view);
    }
    for (auto it = _views.begin(); it != _views.end();) {
        if (!alive.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = _views.erase(it);
        } else {
            ++it;
        }
    }
}

// Replaces all the tab items with new ones made from the model; the add button alone is kept and
// put back after them. It runs on each change of the tabs and on each resize, as the tab width
// depends on both.
void ExplorerPanelView::rebuildTabBar()
{
    while (QLayoutItem* item = _tabBarLayout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != _addButton) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _tabItems.clear();
    const QList<ExplorerTabViewContent>& tabs = _tabs->tabs();
    const int width = calculateTabWidth(this->width(), int(tabs.size()));
    QPointer<PanelTabs> model(_tabs);
    for (int i = 0; i < tabs.size(); ++i) {
        const ExplorerTabViewContent& tab = tabs.at(i);
        CustomTabItem::Options options;
        options.label = tab.tabLabel;
        options.index = i;
        options.selectedIndex = _tabs->selectedTabIndex();
        options.selected = i == _tabs->selectedTabIndex();
        options.closable = !_tabs->isFixed(i);
        options.width = width;
        options.onTap = [model, i] {
            if (model)
                model->selectTab(i);
        };
        if (options.closable) {
            // The removal waits for the event loop, because it leads to a rebuild that discards
            // the tab item whose click is still being handled. The model is checked again when the
            // timer fires.
            options.onClose = [model, i] {
                if (model)
                    QTimer::singleShot(0, model, [model, i] {
                        if (model)
                            model->removeTabByIndex(i);
                    });
            };
        }
        if (!tab.rootItems.isEmpty())
            options.icon = explorerTabIcon(tab.rootItems.first());
        auto* item = new CustomTabItem(options, _tabBar);
        if (!tab.rootItems.isEmpty() && tab.rootItems.first().remoteType == QStringLiteral("skyalbum"))
            explorerTabSpinWhileSyncing(item);
        item->setObjectName(QStringLiteral("explorerTab%1").arg(i));
        item->setToolTip(tab.tabLabel);
        // eventFilter reads the tab's position from this property. It stays right because a change
        // of order builds new items.
        item->setProperty(kExplorerTabIndexProperty, i);
        item->setAcceptDrops(true);
        _tabBarLayout->addWidget(item);
        _tabItems.append(item);
    }
    _tabBarLayout->addWidget(_addButton);
    _tabBarLayout->addStretch(1);
}

// Fills the page shown when no tab is open: nothing until the tabs are loaded, then a busy sign,
// an error text, the add-storage area or the grid of remote cards, depending on the remote list.
// Each run clears the page first, so it can be called again.
void ExplorerPanelView::rebuildEmptyView()
{
    auto* layout = static_cast<QVBoxLayout*>(_empty->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!_tabs->tabsLoaded())
        return;
    const AppLocalizations& texts = textsOf(this);
    FetchRemoteList& list = FetchRemoteList::instance();
    switch (list.state()) {
    case RemoteListState::initial:
    case RemoteListState::loading:
        layout->addWidget(new BusyIndicator(36, _empty), 0, Qt::AlignCenter);
        return;
    case RemoteListState::error: {
        auto* label = new QLabel(texts.failedToLoadRemoteList(), _empty);
        label->setObjectName(QStringLiteral("failedToLoadRemoteList"));
        setThemePalette(label, { { QPalette::WindowText, ColorRole::error } });
        layout->addWidget(label, 0, Qt::AlignCenter);
        return;
    }
    case RemoteListState::success:
        break;
    }
    const QList<RemoteItem> remotes = list.remoteItemList();
    const int panel = _spec.panelIndex;
    if (remotes.isEmpty()) {
        auto* add = new ExplorerAddStorageArea(texts.clickToAddYourStorage(), _empty);
        add->onClicked = [this, panel] { ExplorerHooks::showNewRemoteDialog(this, panel); };
        layout->addWidget(add, 0, Qt::AlignCenter);
        return;
    }
    // The dashboard's cards in browse mode; the grid takes the height it
    // needs, at most 800 (then it scrolls).
    auto* area = new QScrollArea(_empty);
    area->setObjectName(QStringLiteral("explorerRemoteGridArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMaximumSize(800, 800);
    auto* grid = new QWidget(area);
    grid->setObjectName(QStringLiteral("explorerRemoteGrid"));
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setSpacing(12);
    QPointer<ExplorerPanelView> self(this);
    QList<RemotePanel*> cards;
    int cardWidth = 0;
    for (const RemoteItem& remote : remotes) {
        auto* card = new RemotePanel(
            remote,
            [self] {
                if (self && self->_tabs->tabs().isEmpty())
                    self->rebuildEmptyView();
            },
            panel, grid);
        cards.append(card);
        // The style and font must be applied before the size hint is read, or the card would be
        // measured with the wrong ones.
        card->ensurePolished();
        cardWidth = std::max(cardWidth, card->minimumSizeHint().width());
    }
    // Fewer columns when the cards' buttons need more room than an equal
    // share of the panel gives them (longer labels in some languages).
    const int room = std::min(800, width() - 40);
    // n cards need n * cardWidth + (n - 1) * spacing, so one spacing is added above and below the
    // division. In a panel 900 wide, room is 800; with cards of 200 and a spacing of 12 this gives
    // 812 / 212 = 3. The upper limit there is 4, so 3 columns are used. The max calls keep at
    // least one column and a divisor above 0.
    const int fitting = std::max(1, (room + gridLayout->spacing()) / std::max(1, cardWidth + gridLayout->spacing()));
    const int columns = std::min(fitting, width() < 500 ? 2 : width() < 700 ? 3 : 4);
    for (int i = 0; i < cards.size(); ++i)
        gridLayout->addWidget(cards.at(i), i / columns, i % columns);
    for (int column = 0; column < columns; ++column)
        gridLayout->setColumnStretch(column, 1);
    gridLayout->activate();
    const int needed = std::max(grid->sizeHint().height(), grid->minimumSizeHint().height());
    area->setWidget(grid);
    // The width aims to fill the panel but for 40, or more if the columns at 170 each or the cards
    // themselves need it, and stops at 800. Three columns in a panel 900 wide ask for at least
    // max(510, 860), so 800.
    area->setMinimumWidth(
        std::min(800, std::max({ columns * 170, width() - 40, grid->minimumSizeHint().width() })));
    area->setMinimumHeight(std::min(800, needed + 2 * area->frameWidth()));
    if (needed + 2 * area->frameWidth() <= 800)
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addStretch(1);
    layout->addWidget(area, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void ExplorerPanelView::showAddMenu()
{
    const AppLocalizations& texts = textsOf(this);
    const QList<RemoteItem> remotes = FetchRemoteList::instance().remoteItemList();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("explorerAddMenu"));
    bool hasAlias = false;
    for (const RemoteItem& remote : remotes)
        hasAlias = hasAlias || remote.remoteType == QStringLiteral("alias");
    // One line parts the leading alias remotes from the rest: with two aliases and then two other
    // remotes it comes before the third entry. Without an alias there is none.
    bool dividerPut = false;
    for (int i = 0; i < remotes.size(); ++i) {
        const RemoteItem& remote = remotes.at(i);
        if (hasAlias && !dividerPut && i > 0 && remote.remoteType != QStringLiteral("alias")) {
            menu.addSeparator();
            dividerPut = true;
        }
        QIcon icon = explorerTabIcon(remote);
        if (icon.isNull())
            icon = QIcon(QPixmap::fromImage(RemoteItem::getIcon(QStringLiteral("local"), 25)));
        QAction* action = menu.addAction(icon, remote.remoteName);
        action->setData(remote.remoteName);
    }
    if (!menu.actions().isEmpty() && !menu.actions().last()->isSeparator())
        menu.addSeparator();
    QAction* newRemote = menu.addAction(themeIcon(QStringLiteral("list-add")), noMnemonic(texts.newRemote()));
    // The untranslated text marks this entry when the choice is read back, so the test below does
    // not depend on the language.
    newRemote->setData(QStringLiteral("New Remote"));
    QAction* chosen = menu.exec(_addButton->mapToGlobal(QPoint(0, _addButton->height())));
    if (!chosen)
        return;
    const QString value = chosen->data().toString();
    if (value == QStringLiteral("New Remote"))
        ExplorerHooks::showNewRemoteDialog(this, _spec.panelIndex);
    else
        _tabs->addTab(value);
}

// The tab count at the start limits the number of passes, so the loop ends even when a removal
// leaves the remote's tab open.
void ExplorerPanelView::removeTabsOfRemote(const QString& remoteName)
{
    // Two tabs of one remote can be open; none of them can show it any more.
    for (qsizetype left = _tabs->tabs().size(); left > 0 && _tabs->isRemoteTabOpen(remoteName); --left)
        _tabs->removeTabByRemoteName(remoteName);
}

std::pair<QString, QString> ExplorerPanelView::currentRemoteAndPath() const
{
    if (ExplorerView* view = selectedView())
        return { view->selectedFolder().remote, view->selectedFolder().path };
    return {};
}

void ExplorerPanelView::openRemoteFolder(const QString& remoteName, const QString& path)
{
    _tabs->selectOrAddTabUsingRemoteName(remoteName);
    // Builds the view of a tab just added, so that it can take the folder now and not only after a
    // rebuild.
    syncViews();
    ExplorerView* view = selectedView();
    if (!view)
        return;
    FileItem folder;
    folder.isDir = true;
    // For photos/2024 the name is 2024; an empty path is the root of the remote and is named /.
    folder.name = path.isEmpty() ? QStringLiteral("/") : path.section(QLatin1Char('/'), -1);
    folder.path = path;
    folder.size = -1;
    folder.remote = remoteName;
    view->onFolderSelectedByListView(folder);
}

// targetIndex is the place in this panel. Inside the panel the model moves the tab; a tab from
// another panel goes to the callback in the spec, because this panel holds only its own PanelTabs.
// A drop on the tab's own place does nothing.
void ExplorerPanelView::handleDrop(const TabDragData& dragged, int targetIndex)
{
    if (dragged.panelIndex == _spec.panelIndex) {
        if (dragged.tabIndex != targetIndex)
            _tabs->reorderTab(dragged.tabIndex, targetIndex);
    } else if (_spec.onTabDropped) {
        _spec.onTabDropped(dragged, targetIndex);
    }
}

// Runs for the events of the whole application. A press inside the panel sets the active index and
// passes on; after that only direct children of the tab bar are handled. True is returned, which
// keeps the event from its widget, just for a started drag and for accepted tab drags and drops.
bool ExplorerPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == this || isAncestorOf(widget))) {
            if (_spec.panelIndex >= 0)
                activePanelIndex = _spec.panelIndex;
        }
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->parentWidget() != _tabBar)
        return QWidget::eventFilter(watched, event);
    const bool isAdd = widget == _addButton;
    const int index = isAdd ? int(_tabs->tabs().size()) : widget->property(kExplorerTabIndexProperty).toInt();
    switch (event->type()) {
    case QEvent::Enter:
        if (isAdd)
            runDetached(FetchRemoteList::instance().fetchAllRemoteDetails(),
                        QStringLiteral("Fetching the remote details"));
        break;
    case QEvent::MouseButtonPress:
        if (!isAdd) {
            _pressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
            _pressedTab = widget;
        }
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (isAdd || _pressedTab != widget || !(mouse->buttons() & Qt::LeftButton))
            break;
        // Small movements belong to a click; a drag begins at the platform's start distance,
        // measured as the sum of both axes.
        if ((mouse->position().toPoint() - _pressPos).manhattanLength() < QApplication::startDragDistance())
            break;
        _pressedTab = nullptr;
        const ExplorerTabViewContent& tab = _tabs->tabs().at(index);
        draggedTab() = TabDragData { tab.rootItems, tab.tabLabel, _spec.panelIndex, index };
        auto* drag = new QDrag(widget);
        auto* mime = new QMimeData();
        mime->setData(kExplorerTabMime, explorerTabDragPayload(_spec.panelIndex, index));
        drag->setMimeData(mime);
        // The tab itself follows the pointer; its place stays empty.
        drag->setPixmap(widget->grab());
        drag->setHotSpot(_pressPos);
        // exec runs its own event loop, in which the tabs may be rebuilt and this overlay deleted
        // with its tab; the QPointer is then null and the delete below does nothing.
        QPointer<QWidget> placeholder = new ExplorerTabDragOverlay(ExplorerTabDragOverlay::Kind::placeholder, widget);
        drag->exec(Qt::MoveAction);
        delete placeholder.data();
        draggedTab().reset();
        return true;
    }
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (drag->mimeData()->hasFormat(kExplorerTabMime)) {
            const QByteArray payload = drag->mimeData()->data(kExplorerTabMime);
            // A tab does not accept itself. For the others the accepted enter event is what lets
            // the drop be delivered later.
            const bool self = payload == explorerTabDragPayload(_spec.panelIndex, index);
            if (!self) {
                drag->acceptProposedAction();
                if (!isAdd) {
                    delete _dropMark.data();
                    _dropMark = new ExplorerTabDragOverlay(ExplorerTabDragOverlay::Kind::insertionMark, widget);
                }
                return true;
            }
        }
        break;
    }
    case QEvent::DragLeave:
        delete _dropMark.data();
        break;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        delete _dropMark.data();
        if (drop->mimeData()->hasFormat(kExplorerTabMime)) {
            const QByteArray payload = drop->mimeData()->data(kExplorerTabMime);
            const std::optional<TabDragData> dragged = draggedTab();
            // The payload must match the tab this process is dragging; a drag from another running
            // instance has the same mime type but no entry here.
            if (!dragged || payload != explorerTabDragPayload(dragged->panelIndex, dragged->tabIndex))
                break;
            drop->acceptProposedAction();
            QPointer<ExplorerPanelView> self(this);
            const TabDragData data = *dragged;
            // The tabs are changed after the drop event is over, as the change rebuilds the bar
            // and discards the widget that is receiving it.
            QTimer::singleShot(0, this, [self, data, index] {
                if (self)
                    self->handleDrop(data, index);
            });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ExplorerPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuildTabBar();
}

ExplorerPanelSlot buildExplorerPanel(const ExplorerPanelSpec& spec, QWidget* parent)
{
    auto* panel = new ExplorerPanelView(spec, Preferences::instance(), parent);
    // Both fields of the slot point to the same panel, which belongs to parent when one is given.
    return ExplorerPanelSlot { panel, panel };
}

} // namespace cirrodesk
