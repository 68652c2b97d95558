/*
 * Shows one of several stacked pages under a header made of a tab strip and the controls of the
 * selected tab. The pages live as long as the panel, but the header is thrown away and built anew
 * by rebuildHeader() whenever the selection, filter, width, theme, settings or maximised state
 * changes. The selection is kept as a position among the visible tabs and turned into a label by
 * selectedLabel(), which both the header and showSelected() go by. Settings changes run
 * syncLogTab() first, so the content of the Log page exists before that page can be shown.
 */
#include "ui/info_panel/info_view.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_call_log_store.h"
#include "settings/settings_controller.h"
#include "transfers/job_transfer_notifier.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_tab_item.h"
#include "ui/info_panel/info_view_log_tab.h"
#include "ui/info_panel/info_view_transfers_tab.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// These labels are keys, not texts for the user: they choose the page, icon and controls, name the
// widgets and go into usage events. infoViewTabTitle() gives the translated title. Their order is
// that of the strip.
const QStringList& infoViewAllTabs()
{
    static const QStringList labels { QStringLiteral("Transferring"), QStringLiteral("Terminal"),
                                      QStringLiteral("Log"), QStringLiteral("Features") };
    return labels;
}

// An unknown label falls through to the transfer title, as infoViewTabIcon() and pageOf() also
// fall back to transfers.
QString infoViewTabTitle(const QObject* context, const QString& label)
{
    const AppLocalizations& t = textsOf(context);
    if (label == QLatin1String("Log"))
        return t.log();
    if (label == QLatin1String("Features"))
        return t.upcomingFeatures();
    if (label == QLatin1String("Terminal"))
        return t.terminal();
    return t.transfer();
}

AppIcon infoViewTabIcon(const QString& label)
{
    if (label == QLatin1String("Terminal"))
        return AppIcon::terminal;
    if (label == QLatin1String("Log"))
        return AppIcon::logList;
    if (label == QLatin1String("Features"))
        return AppIcon::features;
    return AppIcon::transfer;
}

// The filter buttons: small outlined pills, the current one filled.
class InfoViewFilterButton : public QPushButton {
public:
    // The selected state is fixed at construction, since the buttons are replaced when the filter
    // changes. The minimum width is measured after the font is set, leaving 20 pixels for the
    // rounded ends.
    InfoViewFilterButton(const QString& text, bool selected, QWidget* parent)
        : QPushButton(text, parent)
        , _selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
        setFixedHeight(24);
        setMinimumWidth(fontMetrics().horizontalAdvance(text) + 20);
    }
    bool isSelectedFilter() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
        p.setBrush(_selected ? theme.color(ColorRole::surfaceContainerHighest) : QColor(Qt::transparent));
        // The half pixel inset centres the 1 pixel outline on whole pixels, so it is neither
        // blurred nor cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(_selected ? theme.color(ColorRole::onSurface) : theme.color(ColorRole::onSurfaceVariant));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _selected;
};

// The filter buttons' labels, in the order of TransfersFilter.
QStringList infoViewFilterLabels(const AppLocalizations& t)
{
    return { t.transferFilterAll(), t.running(), t.transferFilterFailedOrCanceled(), t.success() };
}

} // namespace

InfoView::InfoView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("infoPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _header = new QHBoxLayout;
    _header->setContentsMargins(0, 0, 8, 0);
    _header->setSpacing(6);
    _tabScroll = new QScrollArea(this);
    _tabScroll->setObjectName(QStringLiteral("infoViewTabStrip"));
    _tabScroll->setFixedHeight(32);
    _tabScroll->setFrameShape(QFrame::NoFrame);
    _tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _tabScroll->setWidgetResizable(false);
    _header->addWidget(_tabScroll, 1);
    outer->addLayout(_header);
    _body = new QStackedWidget(this);
    outer->addWidget(_body, 1);

    _transfers = new InfoViewTransfersTab(_callbacks.openRemotes, nullptr, _body);
    _terminal = buildTerminalTab(_body);
    // The Log page is a lasting, empty holder in the stack; syncLogTab() puts the log view in and
    // takes it out without disturbing the other pages.
    _logPage = new QWidget(_body);
    _logPage->setObjectName(QStringLiteral("infoViewLogPage"));
    auto* logLayout = new QVBoxLayout(_logPage);
    logLayout->setContentsMargins(0, 0, 0, 0);
    _features = buildFeaturesTab(_body);
    for (QWidget* page : { static_cast<QWidget*>(_transfers), _terminal, _logPage, _features })
        _body->addWidget(page);

    // The setting can add or remove the Log tab, which moves the tabs behind it, so both the
    // header and the page shown have to be worked out again.
    connect(&SettingsController::instance(), &SettingsController::changed, this, [this] {
        syncLogTab();
        rebuildHeader();
        showSelected();
    });
    // Tab icons are rendered in a theme colour while the strip is built, so a repaint alone would
    // leave them in the old one.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { rebuildHeader(); });
    syncLogTab();
    rebuildHeader();
    showSelected();
}

// Below 1400 pixels the width shrinks with the square of the panel's: 700 gives 200 * 0.25 = 50,
// from 1400 on it is 200. The cap shares out the panel less 32 pixels, so seven tabs at 1400 get
// 1368 / 7, floored to 195. A panel narrower than 32 makes the cap negative, hence the lower bound
// of 0.
int InfoView::tabWidth(int panelWidth, int tabCount)
{
    const double w = panelWidth >= 1400 ? 200.0 : 200.0 * std::pow(double(panelWidth) / 1400.0, 2);
    const double cap = tabCount > 0 ? double(panelWidth - 32) / double(tabCount) : w;
    return std::max(0, int(std::floor(std::min(w, cap))));
}

bool InfoView::showsTabLabels(int panelWidth) { return panelWidth > 800; }

QStringList InfoView::visibleTabLabels() const
{
    QStringList labels;
    const bool showLog = SettingsController::instance().state().showJobStateLog();
    for (const QString& label : infoViewAllTabs())
        if (label != QLatin1String("Log") || showLog)
            labels.append(label);
    return labels;
}

// _selected may lie past the end once Log is hidden: a stored 3 with three tabs left becomes 2,
// the Features tab. The stored value itself is not changed.
int InfoView::selectedPosition() const
{
    const qsizetype count = visibleTabLabels().size();
    return std::clamp(_selected, 0, int(count) - 1);
}

QString InfoView::selectedLabel() const { return visibleTabLabels().value(selectedPosition()); }

// index counts the visible tabs only; one out of range is ignored and logs no event. Selecting the
// current tab again still logs and rebuilds.
void InfoView::selectTab(int index)
{
    const QStringList labels = visibleTabLabels();
    if (index < 0 || index >= labels.size())
        return;
    MainPageHooks::logUsageEvent(QStringLiteral("click_infoview_tab_") + labels.at(index), {});
    _selected = index;
    rebuildHeader();
    showSelected();
}

TransfersFilter InfoView::filter() const { return _transfers->model()->filter(); }

// The model holds the filter; the header is rebuilt only to fill the right button.
void InfoView::applyFilter(TransfersFilter filter)
{
    _transfers->model()->setFilter(filter);
    rebuildHeader();
}

void InfoView::clearCompleted() { _transfers->clearCompleted(); }

InfoViewLogTab* InfoView::logTab() const { return _log.data(); }

void InfoView::clearJobStateLogs() { APICallLogNotifier::instance().clearLogs(); }

// Takes over a state decided elsewhere: it swaps the button's icon and texts but does not call
// toggleMaximized, so the owner can call it from that callback.
void InfoView::setMaximized(bool maximized)
{
    if (_maximized == maximized)
        return;
    _maximized = maximized;
    rebuildHeader();
}

QWidget* InfoView::pageOf(const QString& label) const
{
    if (label == QLatin1String("Terminal"))
        return _terminal;
    if (label == QLatin1String("Log"))
        return _logPage;
    if (label == QLatin1String("Features"))
        return _features;
    return _transfers;
}

// Makes the log view when the setting is on and deletes it when off, doing nothing if it already
// agrees. The QPointer turns null on deletion, which is how logTab() comes to report none.
void InfoView::syncLogTab()
{
    const bool show = SettingsController::instance().state().showJobStateLog();
    if (show && !_log) {
        _log = new InfoViewLogTab(nullptr, _logPage);
        _logPage->layout()->addWidget(_log);
    } else if (!show && _log) {
        delete _log.data();
    }
}

void InfoView::showSelected() { _body->setCurrentWidget(pageOf(selectedLabel())); }

// Only the width matters to the tabs, so dragging the panel's height does not rebuild the header.
void InfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() != _lastHeaderWidth)
        rebuildHeader();
}

// The width is recorded first, so that resizeEvent() can tell whether the header still fits the
// panel. Everything below is read once from the current state and baked into new widgets.
void InfoView::rebuildHeader()
{
    _lastHeaderWidth = width();
    const QStringList labels = visibleTabLabels();
    const int position = selectedPosition();
    const int w = tabWidth(width(), int(labels.size()));
    const bool withLabels = showsTabLabels(width());
    const QColor iconColour = AppTheme::current().color(ColorRole::onSurface);

    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("infoViewTabs"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        UnderlineTabItem::Options options;
        options.label = infoViewTabTitle(this, labels.at(i));
        options.selected = i == position;
        options.width = w;
        options.height = 32;
        options.image = appIcon(infoViewTabIcon(labels.at(i)), iconColour, 16);
        options.showLabel = withLabels;
        options.boldSelected = true;
        // i is a position among the tabs visible now; it holds because a settings change replaces
        // the strip along with its handlers.
        options.onTap = [this, i] { selectTab(i); };
        auto* tab = new UnderlineTabItem(options, strip);
        tab->setObjectName(QStringLiteral("infoViewTab_") + labels.at(i));
        stripLayout->addWidget(tab);
    }
    // The scroll area does not resize its widget, so the strip must take its own size; without
    // this the tabs would not get the room they ask for.
    strip->adjustSize();
    // The old strip and controls may be running the click that got here.
    if (QWidget* old = _tabScroll->takeWidget()) {
        // Taken out before setWidget(), which would delete the strip it replaces at once.
        // deleteLater() waits until control is back in the event loop.
        old->hide();
        old->deleteLater();
    }
    _tabScroll->setWidget(strip);
    _tabStrip = strip;

    if (_controls) {
        _header->removeWidget(_controls);
        _controls->hide();
        _controls->deleteLater();
    }
    _controls = new QWidget(this);
    _controls->setObjectName(QStringLiteral("infoViewControls"));
    auto* controls = new QHBoxLayout(_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    const AppLocalizations& t = textsOf(this);
    const QString label = labels.value(position);
    if (label == QLatin1String("Transferring")) {
        // The button's index doubles as the filter's number, both for marking the current one and
        // for transfersFilterFromIndex() on a click.
        const int current = int(filter());
        const QStringList filterLabels = infoViewFilterLabels(t);
        for (int i = 0; i < filterLabels.size(); ++i) {
            auto* button = new InfoViewFilterButton(filterLabels.at(i), i == current, _controls);
            button->setObjectName(QStringLiteral("transfersFilter%1").arg(i));
            connect(button, &QPushButton::clicked, this, [this, i] { applyFilter(transfersFilterFromIndex(i)); });
            controls->addWidget(button);
        }
        auto* clear = new CustomIconButton(AppIcon::trash, [this] { clearCompleted(); }, nullptr, false, _controls);
        clear->setObjectName(QStringLiteral("clearCompletedJobs"));
        clear->setToolTip(t.clearCompletedJobs());
        clear->setAccessibleName(t.clearCompletedJobs());
        controls->addWidget(clear);
    } else if (label == QLatin1String("Log")) {
        auto* clear = new CustomIconButton(AppIcon::trash, [this] { clearJobStateLogs(); }, nullptr, false, _controls);
        clear->setObjectName(QStringLiteral("clearAllLogs"));
        clear->setToolTip(t.clearAllLogs());
        clear->setAccessibleName(t.clearAllLogs());
        controls->addWidget(clear);
    }
    auto* maximize = new CustomIconButton(_maximized ? AppIcon::fullscreenExit : AppIcon::fullscreen,
                                          [this] {
                                              // The callback is optional; without it the button is
                                              // shown but does nothing.
                                              if (_callbacks.toggleMaximized)
                                                  _callbacks.toggleMaximized();
                                          },
                                          nullptr, false, _controls);
    maximize->setObjectName(QStringLiteral("infoViewMaximize"));
    maximize->setToolTip(_maximized ? t.infoViewRestore() : t.infoViewMaximize());
    maximize->setAccessibleName(_maximized ? t.infoViewRestore() : t.infoViewMaximize());
    controls->addWidget(maximize);
    _header->addWidget(_controls);
}

} // namespace cirrodesk
