/*
 * Shows a forum's feature topics on a stack of loading, error, empty and list pages. A load
 * fetches the topics, filters and sorts them and builds one row per topic; descriptions are
 * fetched later, as their rows come into the viewport. Scrolling, resizing and showing all funnel
 * into one deferred visibility check, which starts the description requests. The fetches are
 * coroutines that can outlast the tab, so they hold it by QPointer and compare its generation
 * number after waiting, which drops answers belonging to a superseded load.
 */
#include "ui/info_panel/info_view_features_tab.h"

#include "base/detached_task.h"
#include "platform/platform.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/transient_notice.h"
#include "ui/forum_config.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// The values are indexes into _pages, so their order must match the order in which the constructor
// adds the pages.
enum FeaturesTabPage { featuresLoadingPage, featuresErrorPage, featuresEmptyPage, featuresListPage };

// The title of a row: plain text, underlined, opens the topic when clicked.
class FeaturesTabTitle : public QLabel {
public:
    FeaturesTabTitle(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(parent)
        , _onClick(std::move(onClick))
    {
        // Set before the text, so that markup in a forum title is shown literally instead of being
        // rendered.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        setThemePalette(this, { { QPalette::WindowText, ColorRole::primary, std::nullopt, true } });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The callback is tested because calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && _onClick)
            _onClick();
    }

private:
    std::function<void()> _onClick;
};

// The returned box owns its labels and belongs to the parent; the caller only places it in a
// layout. The icon is drawn in the theme colour current at the time of the call.
QWidget* featuresTabStat(AppIcon icon, int value, const QString& tooltip, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setToolTip(tooltip);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(appIcon(icon, AppTheme::current().color(ColorRole::onSurfaceVariant), 16).pixmap(16, 16));
    row->addWidget(symbol);
    auto* number = new QLabel(QString::number(value), box);
    number->setTextFormat(Qt::PlainText);
    row->addWidget(number);
    return box;
}

} // namespace

InfoViewFeaturesTab::InfoViewFeaturesTab(ForumData forum, QWidget* parent)
    : QWidget(parent)
    , _forum(std::move(forum))
{
    setObjectName(QStringLiteral("infoViewFeaturesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);

    // The pages are added in the order of FeaturesTabPage: loading, error, empty, list.
    auto* loadingPage = new QWidget(_pages);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new BusyIndicator(36, loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(loadingPage);

    auto* errorPage = new QWidget(_pages);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addStretch(1);
    _errorText = new QLabel(errorPage);
    _errorText->setObjectName(QStringLiteral("featuresError"));
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    setThemePalette(_errorText, { { QPalette::WindowText, ColorRole::error } });
    errorLayout->addWidget(_errorText);
    // Retry takes the same path as the first load and raises the generation, so an older answer
    // still under way is ignored.
    auto* retry = new CustomFilledButton(QStringLiteral("Retry"), [this] { loadFeatures(); }, true, errorPage);
    retry->setObjectName(QStringLiteral("featuresRetry"));
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    _pages->addWidget(errorPage);

    auto* empty = new QLabel(QStringLiteral("No upcoming features have been posted yet."), _pages);
    empty->setAlignment(Qt::AlignCenter);
    _pages->addWidget(empty);

    _scroll = new QScrollArea(_pages);
    _scroll->setObjectName(QStringLiteral("featuresList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* content = new QWidget;
    _rowsLayout = new QVBoxLayout(content);
    _rowsLayout->setContentsMargins(12, 4, 12, 4);
    _rowsLayout->setSpacing(0);
    _scroll->setWidget(content);
    _pages->addWidget(_scroll);
    // Scrolling brings other rows into view, and a changed range means the rows' total height or
    // the viewport changed; either can expose rows whose description has not been requested.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleVisibleCheck(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleVisibleCheck(); });
    // A list that fits never scrolls: its rows load as the list is shown and
    // whenever it or its rows change size.
    _scroll->viewport()->installEventFilter(this);
    content->installEventFilter(this);

    // The list loads as the tab comes up, once the event loop runs.
    QTimer::singleShot(0, this, &InfoViewFeaturesTab::loadFeatures);
}

QString InfoViewFeaturesTab::buildForumAddress() { return QStringLiteral(CIRRODESK_FORUM_SITE); }

// The flags are set before rebuild() so that it picks the loading page. The previous features stay
// in _features until a new list replaces them.
void InfoViewFeaturesTab::loadFeatures()
{
    _loading = true;
    _error.reset();
    rebuild();
    runDetached(runLoad(QPointer<InfoViewFeaturesTab>(this)), QStringLiteral("upcoming features"));
}

// Static, with a guarded pointer instead of this, because the tab may be destroyed while the fetch
// is pending. After the co_await, test the pointer before touching a member.
QCoro::Task<void> InfoViewFeaturesTab::runLoad(QPointer<InfoViewFeaturesTab> tab)
{
    // Identifies this load. If load 1 is still waiting when Retry starts load 2, the answer to
    // load 1 finds 2 instead of 1 and returns without changing the tab or emitting listLoaded.
    const int generation = ++tab->_generation;
    // A copy in the coroutine's own frame, which stays valid during the fetch even if the tab goes
    // away.
    ForumData forum = tab->_forum;
    if (forum.baseAddress().isEmpty()) {
        // A build without a forum has no features to show, and asks no one.
        tab->_requested.clear();
        tab->_excerpts.clear();
        tab->_features.clear();
        tab->_loading = false;
        tab->rebuild();
        emit tab->listLoaded();
        co_return;
    }
    try {
        const QList<ForumTopicSummary> topics = co_await forum.fetchFeatureTopics();
        if (!tab || tab->_generation != generation)
            co_return;
        QList<UpcomingFeature> features;
        QHash<qint64, QString> excerpts;
        for (const ForumTopicSummary& topic : topics) {
            // Topics whose title starts with the pushpin, leading spaces ignored, and topics with
            // an accepted answer get no row.
            if (topic.title.trimmed().startsWith(QStringLiteral("📌")) || topic.hasAcceptedAnswer)
                continue;
            // Kept as the substitute text for when the description request fails.
            excerpts.insert(topic.id, topic.excerpt);
            features.append({ topic.id, topic.title, QString(), topic.votes, topic.replies, topic.address, false });
        }
        // Stable, so topics with equal votes keep the order the forum gave them: votes 3, 5, 3
        // become 5, then the first 3, then the second.
        std::stable_sort(features.begin(), features.end(),
                         [](const UpcomingFeature& a, const UpcomingFeature& b) { return a.votes > b.votes; });
        // Forgetting the earlier requests lets the rows of the new list ask for their
        // descriptions. Nothing suspends between here and rebuild(), so the lists and the rows
        // change together.
        tab->_requested.clear();
        tab->_excerpts = excerpts;
        tab->_features = features;
        tab->_loading = false;
        tab->rebuild();
        tab->scheduleVisibleCheck();
    } catch (const ForumDataException& error) {
        if (!tab || tab->_generation != generation)
            co_return;
        // _features is left alone on failure; rebuild() tests the error before the list and so
        // shows the error page.
        tab->_error = error.text();
        tab->_loading = false;
        tab->rebuild();
    } catch (const std::exception& error) {
        if (!tab || tab->_generation != generation)
            co_return;
        tab->_error = QString::fromUtf8(error.what());
        tab->_loading = false;
        tab->rebuild();
    }
    if (tab)
        emit tab->listLoaded();
}

// Loading takes precedence over an error, and an error over an empty list. Those cases only switch
// the page; the rows are torn down and built again only when there are features to list.
void InfoViewFeaturesTab::rebuild()
{
    if (_loading) {
        _pages->setCurrentIndex(featuresLoadingPage);
        return;
    }
    if (_error) {
        _errorText->setText(*_error);
        _pages->setCurrentIndex(featuresErrorPage);
        return;
    }
    if (_features.isEmpty()) {
        _pages->setCurrentIndex(featuresEmptyPage);
        return;
    }
    // takeAt() gives up ownership of the item, and deleting an item does not delete its widget, so
    // both are deleted. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows.clear();
    _bodies.clear();
    QWidget* content = _scroll->widget();
    for (qsizetype i = 0; i < _features.size(); ++i) {
        const UpcomingFeature& feature = _features.at(i);
        if (i > 0) {
            auto* divider = new QFrame(content);
            divider->setFrameShape(QFrame::HLine);
            setThemePalette(divider, { { QPalette::WindowText, ColorRole::outlineVariant } });
            _rowsLayout->addWidget(divider);
        }
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("featureRow_") + QString::number(feature.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        auto* left = new QVBoxLayout;
        // Copied for the click handler, which outlives this loop's reference into _features.
        const QString address = feature.address;
        left->addWidget(new FeaturesTabTitle(feature.title, [this, address] { openFeatureUrl(address); }, row));
        auto* body = new QLabel(row);
        body->setObjectName(QStringLiteral("featureBody"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setText(feature.bodyLoaded ? feature.truncatedBody() : QStringLiteral("Loading description..."));
        QFont small = body->font();
        // A tenth smaller than the label's own font: 10 pt becomes 9 pt.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        body->setFont(small);
        setThemePalette(body, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
        left->addWidget(body);
        // The stretch factor gives spare width to the texts, while the vote and reply counts keep
        // their natural width.
        line->addLayout(left, 1);
        line->addWidget(featuresTabStat(AppIcon::chevronUp, feature.votes, QStringLiteral("Votes"), row));
        line->addWidget(featuresTabStat(AppIcon::speechBubble, feature.replies, QStringLiteral("Replies"), row));
        _rowsLayout->addWidget(row);
        _rows.insert(feature.id, row);
        _bodies.insert(feature.id, body);
    }
    // Takes up the height left over, so a short list stays at the top instead of spreading out.
    _rowsLayout->addStretch(1);
    _pages->setCurrentIndex(featuresListPage);
}

// Changes the stored entry and its label in place, without rebuild(), so the other rows and the
// scroll position are kept. If the label is gone, its QPointer is null and only the entry changes.
void InfoViewFeaturesTab::replaceFeature(const UpcomingFeature& feature)
{
    for (UpcomingFeature& existing : _features)
        if (existing.id == feature.id)
            existing = feature;
    if (QLabel* body = _bodies.value(feature.id))
        body->setText(feature.truncatedBody());
}

// updateVisibleItems() does nothing while the list is hidden, so the check is repeated when the
// tab appears.
void InfoViewFeaturesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleVisibleCheck();
}

bool InfoViewFeaturesTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        scheduleVisibleCheck();
    // The filter only observes; the events still reach the viewport and the content.
    return QWidget::eventFilter(watched, event);
}

// Merges a burst of scroll and resize signals into one check on the next pass of the event loop.
// The flag is cleared before the check runs, so a change made during it can queue another.
void InfoViewFeaturesTab::scheduleVisibleCheck()
{
    if (_checkScheduled)
        return;
    _checkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _checkScheduled = false;
        updateVisibleItems();
    });
}

void InfoViewFeaturesTab::updateVisibleItems()
{
    if (_features.isEmpty() || !_scroll->isVisible())
        return;
    // Rows just built take their places first.
    _rowsLayout->activate();
    QWidget* viewport = _scroll->viewport();
    const int top = 0;
    const int bottom = viewport->height();
    for (const UpcomingFeature& feature : std::as_const(_features)) {
        if (_requested.contains(feature.id) || feature.bodyLoaded)
            continue;
        QWidget* row = _rows.value(feature.id);
        if (!row)
            continue;
        // In viewport coordinates, so a row scrolled off above has a negative top.
        const int rowTop = row->mapTo(viewport, QPoint(0, 0)).y();
        const int rowBottom = rowTop + row->height();
        // Any overlap counts, edges included. With a viewport 400 high, a row from -30 to 20 is
        // requested and one from 410 to 470 is not.
        if (rowBottom >= top && rowTop <= bottom)
            runDetached(loadTopicBody(QPointer<InfoViewFeaturesTab>(this), feature.id),
                        QStringLiteral("feature description"));
    }
}

QCoro::Task<void> InfoViewFeaturesTab::loadTopicBody(QPointer<InfoViewFeaturesTab> tab, qint64 id)
{
    if (!tab || tab->_requested.contains(id))
        co_return;
    // Marked before the fetch suspends, so later checks do not ask again. The id stays marked
    // after a failure too, until a new list clears the set.
    tab->_requested.insert(id);
    // Read but not raised: descriptions belong to the current list, and only a new load outdates
    // them.
    const int generation = tab->_generation;
    ForumData forum = tab->_forum;
    try {
        const std::optional<QString> body = co_await forum.fetchTopicBody(id);
        if (!tab || tab->_generation != generation)
            co_return;
        // An answer without a usable first post leaves the row as it is.
        if (body && !body->isEmpty())
            for (const UpcomingFeature& feature : std::as_const(tab->_features))
                if (feature.id == id) {
                    // The loop must end here, since replaceFeature() writes to the list being
                    // iterated.
                    tab->replaceFeature(feature.copyWith(*body));
                    break;
                }
    } catch (const std::exception&) {
        if (!tab || tab->_generation != generation)
            co_return;
        // On failure the excerpt that came with the list stands in for the description.
        const QString excerpt = tab->_excerpts.value(id);
        if (!excerpt.isEmpty())
            for (const UpcomingFeature& feature : std::as_const(tab->_features))
                if (feature.id == id) {
                    tab->replaceFeature(feature.copyWith(excerpt));
                    break;
                }
    }
    // Reports that the request ended, whether or not the row's text changed.
    if (tab)
        emit tab->bodyLoaded(id);
}

void InfoViewFeaturesTab::openFeatureUrl(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // The scheme is tested first, so a file address, or an empty one, never reaches the platform
    // call. A refused address and a failed opening give the same notice.
    const bool opened = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.isValid()
        && Platform::instance().openUrl(url);
    if (!opened)
        showTransientNotice(this, QStringLiteral("Could not open the feature details."), 4000);
}

} // namespace cirrodesk
