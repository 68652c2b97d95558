/*
 * Builds the tab row and the ribbon under it from one state value. A click on a tab, the pin or
 * the empty area applies one transition to a copy of the state, and setState stores the copy,
 * rebuilds the widgets when the tab, the pin or the open flag changed, and then emits the signal.
 * Old tabs and ribbons go through deleteLater, because the click being handled may come from one
 * of them. A ribbon fits its captions to its own width, and the host is animated only when a
 * ribbon appears or disappears.
 */
#include "ui/shell/main_menu_bar.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/clickable_widget.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_tab_item.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cirrodesk {

const QString MainMenuBar::kMenuVisibleKey = QStringLiteral("isMenuVisible");

namespace {

// The ribbon's free area: a click closes an unpinned ribbon.
class MenuBarEmptyArea : public ClickableWidget {
public:
    MenuBarEmptyArea(std::function<void()> onClick, QWidget* parent = nullptr)
        : ClickableWidget(std::move(onClick), parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
};

// The thin line between groups of entries.
class MenuBarSeparator : public QWidget {
public:
    explicit MenuBarSeparator(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedWidth(9);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // In the fixed width of 9 the line at x 4 has 4 pixels on either side, and it stays 14
        // pixels clear of the top and the bottom.
        p.fillRect(QRectF(4, 14, 1, height() - 28), AppTheme::current().color(ColorRole::outlineVariant, ColorRole::outline));
    }
};

// The 1-pixel line under the ribbon.
class MenuBarDivider : public QWidget {
public:
    explicit MenuBarDivider(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::current().color(ColorRole::outlineVariant, ColorRole::outline));
    }
};

// The pin button in the ribbon's bottom right corner: a chevron that hides
// a pinned ribbon, a pin that pins an unpinned one.
class MenuPinButton : public ThemedButton {
public:
    MenuPinButton(bool pinned, QWidget* parent = nullptr)
        : ThemedButton(parent)
        , _pinned(pinned)
    {
        setFixedSize(40, 20);
        setCursor(Qt::PointingHandCursor);
        // It shows no tooltip, so what a press does is its accessible name.
        const AppLocalizations& l = textsOf(this);
        setAccessibleName(_pinned ? l.menuPinHide() : l.menuPinKeep());
    }
    AppIcon icon() const { return _pinned ? AppIcon::chevronUp : AppIcon::pushPin; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = AppTheme::current();
        QPainter p(this);
        if (isHovered())
            p.fillRect(rect(), t.color(ColorRole::surfaceContainerHigh, ColorRole::surface));
        // The 16-pixel icon is centred in the 40 by 20 button: 12 pixels left and right, 2 above
        // and below.
        paintAppIcon(p, icon(), QRectF(12, 2, 16, 16), t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    }

private:
    // Fixed for the button's life: toggling the pin rebuilds the ribbon, which makes a new button.
    bool _pinned;
};

// The row of ribbon entries. When the captions do not all fit, entries give
// up their captions one by one from the right end and show their symbols
// alone, so that no entry ever covers another.
class RibbonStrip : public QWidget {
public:
    explicit RibbonStrip(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fitEntries();
    }
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        // An entry can change its size or visibility while the strip keeps its width, so
        // resizeEvent alone would miss it; Qt announces such a change with a layout request.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            fitEntries();
        return handled;
    }

private:
    void fitEntries()
    {
        auto* row = qobject_cast<QBoxLayout*>(layout());
        // Changing the entries below can lead back here through an event; the flag stops a second
        // pass from starting inside the first.
        if (!row || _fitting)
            return;
        _fitting = true;
        QList<CustomMainMenuButton*> buttons;
        const QMargins margins = row->contentsMargins();
        int needed = margins.left() + margins.right();
        int shown = 0;
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            // Hidden widgets take neither width nor spacing in the layout. The test is isHidden(),
            // as isVisible() would drop every entry while the strip itself is not on screen.
            if (!widget || widget->isHidden())
                continue;
            ++shown;
            if (auto* button = qobject_cast<CustomMainMenuButton*>(widget)) {
                buttons.append(button);
                needed += button->labelledSizeHint().width();
            } else if (widget->objectName() != QLatin1String("mainMenuEmptyArea")) {
                // The empty area takes only what is left over, so it adds no width, yet it was
                // counted in shown because the spacing beside it remains. A separator has no size
                // hint and counts through its fixed width of 9.
                needed += std::max({ widget->sizeHint().width(), widget->minimumSizeHint().width(), widget->minimumWidth() });
            }
        }
        // Four widgets have three gaps, 12 pixels at a spacing of 4; the max keeps an empty row
        // from giving a negative gap count.
        needed += row->spacing() * std::max(0, shown - 1);
        const QList<int> captions = captionWidths(buttons, needed - width());
        // A need of 700 in a width of 640 is a shortfall of 60. If the captions can give up only
        // 45, 15 are left for the compact step; zero or less means that the row fits.
        int shortfall = needed - width();
        for (qsizetype i = 0; i < buttons.size(); ++i)
            shortfall -= buttons.at(i)->labelAdvance() - captions.at(i);
        // Still short with every caption at its least: symbols alone, from
        // the right end.
        QList<bool> compact(buttons.size(), false);
        for (qsizetype i = buttons.size() - 1; i >= 0 && shortfall > 0; --i) {
            // The gain is the labelled width, less what the caption already gave up, less the
            // compact width. For 100 labelled, a caption of 60 cut to 40 and 36 compact, it is 100
            // - 60 + 40 - 36 = 44.
            compact[i] = true;
            shortfall -= buttons.at(i)->labelledSizeHint().width() - buttons.at(i)->labelAdvance() + captions.at(i)
                - buttons.at(i)->compactSizeHint().width();
        }
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            // Each button is set on every pass, also those that keep their whole caption (-1), so
            // that a strip that has grown wider takes back earlier cuts.
            buttons.at(i)->setLabelWidth(captions.at(i) < buttons.at(i)->labelAdvance() ? captions.at(i) : -1);
            buttons.at(i)->setCompact(compact.at(i));
        }
        _fitting = false;
    }

    // The width of each caption when the row is short by this much: the
    // longest captions give way first, each down to its least width, so
    // that short ones stay whole.
    static QList<int> captionWidths(const QList<CustomMainMenuButton*>& buttons, int shortfall)
    {
        QList<int> whole;
        QList<int> floors;
        int longest = 0;
        for (const CustomMainMenuButton* button : buttons) {
            whole.append(button->labelAdvance());
            floors.append(button->labelFloor());
            longest = std::max(longest, whole.last());
        }
        // A cap limits all captions alike, but none goes below its floor. The outer min keeps a
        // caption that is shorter than its own floor from being widened.
        const auto widthsAt = [&](int cap) {
            QList<int> widths;
            for (qsizetype i = 0; i < whole.size(); ++i)
                widths.append(std::min(whole.at(i), std::max(cap, floors.at(i))));
            return widths;
        };
        // The width freed by a cap. It never grows as the cap rises, which is what makes the
        // search by halves below valid.
        const auto given = [&](int cap) {
            int sum = 0;
            for (qsizetype i = 0; i < whole.size(); ++i)
                sum += whole.at(i) - std::min(whole.at(i), std::max(cap, floors.at(i)));
            return sum;
        };
        if (shortfall <= 0)
            return whole;
        // The widest cap that frees enough; none does: every caption at its least.
        int low = 0;
        int high = longest;
        // A cap of 0 puts every caption at its floor, the most that can be freed; the caller makes
        // up the rest with compact entries.
        if (given(low) < shortfall)
            return widthsAt(0);
        // For captions of 100, 60 and 30 with floors of 20 and a shortfall of 50, the search ends
        // at 55: the first two free 45 and 5 and the third stays at 30. A cap of 56 would free
        // only 48.
        while (low < high) {
            // Rounded up, since with high one above low a middle rounded down would equal low and
            // the loop would not end.
            const int middle = (low + high + 1) / 2;
            if (given(middle) >= shortfall)
                low = middle;
            else
                high = middle - 1;
        }
        return widthsAt(low);
    }

    bool _fitting = false;
};

} // namespace

MainMenuBar::MainMenuBar(PageActions actions, QWidget* parent)
    : QWidget(parent)
{
    MainMenuRibbons::BarAccess access;
    access.bar = this;
    access.closeUnpinned = [this] { closeIfUnpinned(); };
    access.hoverAddJob = [this](bool hovered) { setAddJobHovered(hovered); };
    // Reads the pointer at the time of the call, so the ribbons get the present ribbon after each
    // rebuild, or null while none is shown.
    access.shownRibbon = [this]() -> QWidget* { return _ribbon; };
    // Must exist before the rebuild at the end of the constructor, which asks it for the entries.
    _ribbons = std::make_unique<MainMenuRibbons>(std::move(actions), std::move(access));
    setObjectName(QStringLiteral("mainMenuBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _tabScroll = new QScrollArea(this);
    _tabScroll->setFrameShape(QFrame::NoFrame);
    _tabScroll->setFixedHeight(kTabRowHeight);
    _tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport, and the horizontal scroll bar appears once the tabs need more
    // than that.
    _tabScroll->setWidgetResizable(true);
    _tabScroll->viewport()->setAutoFillBackground(false);
    _tabRow = new QWidget;
    _tabRow->setAutoFillBackground(false);
    _tabLayout = new QHBoxLayout(_tabRow);
    _tabLayout->setContentsMargins(0, 0, 0, 0);
    _tabLayout->setSpacing(0);
    _tabScroll->setWidget(_tabRow);
    column->addWidget(_tabScroll);

    _ribbonHost = new QWidget(this);
    _ribbonHost->setObjectName(QStringLiteral("mainMenuRibbonHost"));
    _ribbonLayout = new QVBoxLayout(_ribbonHost);
    _ribbonLayout->setContentsMargins(0, 0, 0, 0);
    _ribbonLayout->setSpacing(0);
    column->addWidget(_ribbonHost);

    // Until the stored value is read the bar is pinned with Home selected.
    _state.applyStoredVisibility(loadMenuVisibility());
    // Set before the first rebuild, which then sees no change and starts no animation. The height
    // limit of the host is therefore set by hand here.
    _ribbonWasShown = _state.ribbonShown();
    _ribbonHost->setMaximumHeight(_ribbonWasShown ? QWIDGETSIZE_MAX : 0);

    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, &MainMenuBar::rebuild);
    connect(&SettingsController::instance(), &SettingsController::changed, this, [this] {
        // Index 2 is the Settings menu. A closed unpinned bar has no menu selected, so nothing is
        // rebuilt then.
        if (_state.selectedMenu == 2)
            rebuildRibbon();
    });
    rebuild();
}

MainMenuBar::~MainMenuBar() = default;

MainMenuBar* MainMenuBar::forMainPage(MainPage& page, QWidget* parent)
{
    // The actions may be called after the page is gone; they then report one panel and empty
    // places, and the switches do nothing.
    QPointer<MainPage> pagePtr(&page);
    PageActions actions;
    actions.panelCount = [pagePtr] { return pagePtr ? pagePtr->panelCount() : 1; };
    actions.togglePanelCount = [pagePtr] {
        if (pagePtr)
            pagePtr->togglePanelCount();
    };
    actions.updateExplorerLayout = [pagePtr] {
        if (pagePtr)
            pagePtr->updateExplorerLayout();
    };
    actions.panelPlace = [pagePtr](int index) {
        ExplorerPanelViewState* panel = pagePtr ? pagePtr->panelState(index) : nullptr;
        if (!panel)
            return MenuPanelPlace {};
        const auto [remote, path] = panel->currentRemoteAndPath();
        return MenuPanelPlace { remote, path };
    };
    auto* bar = new MainMenuBar(std::move(actions), parent);
    // With the bar as the context object the connection ends when the bar is destroyed.
    connect(&page, &MainPage::panelCountChanged, bar, [bar](int) { bar->rebuildRibbon(); });
    return bar;
}

// ---- state ----------------------------------------------------------------------

void MainMenuBar::selectMenu(int index)
{
    // Working on a copy lets setState compare old and new, so that a click on the selected tab of
    // a pinned bar changes nothing and emits nothing.
    MainMenuBarState next = _state;
    next.selectMenu(index);
    setState(next);
}

void MainMenuBar::toggleMenuVisibility()
{
    MainMenuBarState next = _state;
    next.toggleMenuVisibility();
    setState(next);
    // Runs after setState, when _state holds the new pin flag. Only the pin is stored; a ribbon
    // opened for now is not.
    saveMenuVisibility(_state.pinned);
}

void MainMenuBar::closeIfUnpinned()
{
    MainMenuBarState next = _state;
    next.closeIfUnpinned();
    setState(next);
}

void MainMenuBar::setAddJobHovered(bool hovered)
{
    // Only the face's colours follow it; the ribbon stays as it is.
    _state.addJobHovered = hovered;
}

void MainMenuBar::setState(const MainMenuBarState& next)
{
    if (next == _state)
        return;
    // The hover flag is left out: a change of it alone needs no new widgets.
    const bool structural = next.selectedMenu != _state.selectedMenu || next.pinned != _state.pinned
                            || next.openForNow != _state.openForNow;
    // Stored before the rebuild, which reads _state; the signal comes last, so that listeners find
    // the new tabs and ribbon.
    _state = next;
    if (structural)
        rebuild();
    emit stateChanged();
}

void MainMenuBar::saveMenuVisibility(bool visible)
{
    // A failed save is only logged, and the bar keeps the new pin state for now.
    if (!Preferences::instance().setBool(kMenuVisibleKey, visible))
        appLogWarning(QStringLiteral("Could not save the menu visibility"));
}

bool MainMenuBar::loadMenuVisibility()
{
    // A missing value and a read that throws both mean pinned. The exception ends here because the
    // constructor calls this.
    try {
        return Preferences::instance().getBool(kMenuVisibleKey).value_or(true);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Could not read the menu visibility: ") + QString::fromUtf8(error.what()));
        return true;
    }
}

int MainMenuBar::calculateTextWidth(const QString& text)
{
    return QFontMetrics(AppTheme::current().font(12, QFont::Bold)).horizontalAdvance(text);
}

void MainMenuBar::chooseAddJob(const QString& value)
{
    _ribbons->chooseAddJob(value);
}

void MainMenuBar::compareFolders()
{
    _ribbons->compareFolders();
}

void MainMenuBar::openAddJobMenu()
{
    _ribbons->openAddJobMenu();
}

QMenu* MainMenuBar::addJobMenu() const
{
    return _ribbons->addJobMenu();
}

// ---- building -------------------------------------------------------------------

void MainMenuBar::rebuild()
{
    const AppLocalizations& l = textsOf(this);
    // The position in this list is the menu index that selectMenu, buildRibbon and the settings
    // check in the constructor use, so the order has to match theirs.
    _menuTitles = { l.home(), l.remote(), l.settings(), l.help() };
    rebuildTabs();
    rebuildRibbon();
}

void MainMenuBar::rebuildTabs()
{
    for (CustomMenuItem* tab : std::as_const(_tabs))
        tab->deleteLater();
    _tabs.clear();
    // Taking an item out hands it to the caller; deleting it leaves the widget alone and also
    // removes the stretch added last time.
    while (QLayoutItem* item = _tabLayout->takeAt(0))
        delete item;
    for (int i = 0; i < _menuTitles.size(); ++i) {
        // Every tab is measured in bold, selected or not, so the tabs keep their places when the
        // selection moves. A title 60 wide gives a tab of 110.
        auto* tab = new CustomMenuItem(_menuTitles.at(i), i == _state.selectedMenu, [this, i] { selectMenu(i); },
                                       calculateTextWidth(_menuTitles.at(i)) + 50, _tabRow);
        tab->setFixedHeight(kTabRowHeight);
        _tabLayout->addWidget(tab);
        _tabs.append(tab);
    }
    _tabLayout->addStretch(1);
}

void MainMenuBar::rebuildRibbon()
{
    // The old ribbon may hold the button whose click led here.
    if (_ribbon) {
        // Deletion waits for the event loop, so the old ribbon is hidden at once, and the pointer
        // is cleared for entry() and toggleButton() not to search it.
        _ribbon->hide();
        _ribbon->deleteLater();
        _ribbon = nullptr;
    }
    // The old ribbon is still in the layout and turns up here again along with its divider; a
    // second deleteLater has no further effect.
    while (QLayoutItem* item = _ribbonLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const bool shown = _state.ribbonShown();
    if (shown) {
        _ribbon = buildRibbon(_state.selectedMenu);
        _ribbonLayout->addWidget(_ribbon);
        _ribbonLayout->addWidget(new MenuBarDivider(_ribbonHost));
    }
    // Going from one open menu to another swaps the ribbon without an animation.
    if (shown != _ribbonWasShown)
        animateRibbon(shown);
    _ribbonWasShown = shown;
}

void MainMenuBar::animateRibbon(bool show)
{
    // The ribbon unfolds downwards while it fades in, and folds away while
    // it fades out.
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(_ribbonHost->graphicsEffect());
    // Created on first use and kept for later runs; the host owns it.
    if (!opacity) {
        opacity = new QGraphicsOpacityEffect(_ribbonHost);
        _ribbonHost->setGraphicsEffect(opacity);
    }
    // The ribbon plus the 1-pixel divider below it.
    const int full = kRibbonHeight + 1;
    auto* group = new QParallelAnimationGroup(_ribbonHost);
    auto* height = new QPropertyAnimation(_ribbonHost, "maximumHeight", group);
    height->setDuration(kAnimationMs);
    height->setStartValue(show ? 0 : full);
    height->setEndValue(show ? full : 0);
    // InBounce mirrors OutBounce and the end values are swapped too, so hiding plays the showing
    // backwards.
    height->setEasingCurve(show ? QEasingCurve::OutBounce : QEasingCurve::InBounce);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(show ? 0.0 : 1.0);
    fade->setEndValue(show ? 1.0 : 0.0);
    fade->setEasingCurve(show ? QEasingCurve::OutBounce : QEasingCurve::InBounce);
    // The group deletes itself when it ends, and both animations go with it as its children.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* MainMenuBar::buildRibbon(int menu)
{
    auto* ribbon = new RibbonStrip(_ribbonHost);
    ribbon->setObjectName(QStringLiteral("mainMenuRibbon"));
    ribbon->setFixedHeight(kRibbonHeight);
    auto* row = new QHBoxLayout(ribbon);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(4);
    QList<QWidget*> entries;
    switch (menu) {
    case 0:
        entries = _ribbons->homeEntries();
        break;
    case 1:
        entries = _ribbons->remoteEntries();
        break;
    case 2:
        entries = _ribbons->settingsEntries();
        break;
    case 3:
        entries = _ribbons->helpEntries();
        break;
    // An unknown index gives a ribbon without entries that still has its empty area and its pin.
    default:
        break;
    }
    for (QWidget* entry : std::as_const(entries)) {
        // A null in the list stands for a separator. Each widget becomes a child of the ribbon and
        // is deleted with it.
        QWidget* widget = entry ? entry : new MenuBarSeparator;
        widget->setParent(ribbon);
        row->addWidget(widget);
    }
    auto* emptyArea = new MenuBarEmptyArea([this] { closeIfUnpinned(); }, ribbon);
    // RibbonStrip knows the empty area by this name when it adds up widths, so both places must
    // agree.
    emptyArea->setObjectName(QStringLiteral("mainMenuEmptyArea"));
    // The only stretch in the row: it takes the width left over and pushes what follows to the
    // right edge.
    row->addWidget(emptyArea, 1);
    if (QWidget* mobile = MainMenuHooks::buildMobileLaunchButton(ribbon))
        row->addWidget(mobile);
    auto* pin = new MenuPinButton(_state.pinned, ribbon);
    // toggleButton() finds the pin by this name.
    pin->setObjectName(QStringLiteral("mainMenuPinButton"));
    pin->setToolTip(QString());
    connect(pin, &QAbstractButton::clicked, this, [this] { toggleMenuVisibility(); });
    row->addWidget(pin, 0, Qt::AlignBottom | Qt::AlignRight);
    return ribbon;
}

// Searches only the ribbon on screen, so the label of another menu's entry gives null too; of
// equal labels the first one found wins.
QAbstractButton* MainMenuBar::entry(const QString& label) const
{
    if (!_ribbon)
        return nullptr;
    for (auto* button : _ribbon->findChildren<CustomMainMenuButton*>()) {
        if (button->label() == label)
            return button;
    }
    return nullptr;
}

QAbstractButton* MainMenuBar::toggleButton() const
{
    return _ribbon ? _ribbon->findChild<QAbstractButton*>(QStringLiteral("mainMenuPinButton")) : nullptr;
}

} // namespace cirrodesk
