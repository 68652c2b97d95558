/*
 * Builds the template panel and the narrow strip shown in its place. The panel keeps the template
 * list, the selected id, the category and the search text; a change to one of them goes through a
 * rebuild that filters the list again and makes new cards. The cards hold no state of their own: a
 * click only emits a signal with the template's id, and the owner answers by calling
 * setTemplates(), which leads back into the rebuild. Because that can happen while a card or chip
 * is still handling its click, the replaced widgets are dropped later and not deleted on the spot.
 */
#include "ui/batch/batch_template_panel.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/components/flow_layout.h"
#include "ui/components/widget_disposal.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace cirrodesk {

namespace {

// The fixed colours that stand for the template categories.
const QColor kTemplateGrey(0x90, 0xA4, 0xAE);
// The sync green and the cleanup orange also serve as the low and medium risk colours in
// templateRiskColor(), so changing them here recolours the risk badges too.
const QColor kTemplateBackup(0x5B, 0x8D, 0xEF);
const QColor kTemplateSync(0x43, 0xA0, 0x47);
const QColor kTemplateMigration(0x8E, 0x5B, 0xEF);
const QColor kTemplateCleanup(0xEF, 0x8C, 0x3B);

// Takes the colour by value, so the shared constants stay opaque. Alpha runs from 0 to 255: the 36
// used for an idle chip is about 14 percent.
QColor templateTint(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// The switch has no default, which lets the compiler warn when an enumerator is added without a
// case. The return after it catches values outside the enum.
AppIcon templateAppIcon(BatchTemplateIcon icon)
{
    switch (icon) {
    case BatchTemplateIcon::openFolder:
        return AppIcon::folder;
    case BatchTemplateIcon::sync:
        return AppIcon::sync;
    case BatchTemplateIcon::sweep:
        return AppIcon::trash;
    case BatchTemplateIcon::snowflake:
        return AppIcon::autoFix;
    case BatchTemplateIcon::cloud:
    case BatchTemplateIcon::cloudDownload:
        return AppIcon::cloud;
    case BatchTemplateIcon::film:
        return AppIcon::page;
    case BatchTemplateIcon::tree:
        return AppIcon::hub;
    case BatchTemplateIcon::padlock:
        return AppIcon::briefcase;
    case BatchTemplateIcon::stars:
        return AppIcon::features;
    }
    return AppIcon::batch;
}

// The high risk red belongs to no category, so it is written out here; a value outside the enum
// ends up grey.
QColor templateRiskColor(TemplateRisk risk)
{
    switch (risk) {
    case TemplateRisk::low:
        return kTemplateSync;
    case TemplateRisk::medium:
        return kTemplateCleanup;
    case TemplateRisk::high:
        return QColor(0xE5, 0x39, 0x35);
    }
    return kTemplateGrey;
}

// A key that matches none of the five gets the "all" label, so a new category key needs a branch
// here and one in batchTemplateTagColor(), or it shows as a second grey "all" chip.
QString templateChipLabel(const QString& key, const AppLocalizations& l)
{
    if (key == QLatin1String("backup"))
        return l.batchTagBackup();
    if (key == QLatin1String("sync"))
        return l.batchTagSync();
    if (key == QLatin1String("migration"))
        return l.batchTagMigration();
    if (key == QLatin1String("cleanup"))
        return l.batchTagCleanup();
    if (key == QLatin1String("user"))
        return l.batchTagMyTemplates();
    return l.batchTagAll();
}

// A card that applies its template when clicked anywhere but its delete
// button.
class TemplateCard : public QFrame {
public:
    // Works with a plain callback, so the class needs no signal and no Q_OBJECT in this source
    // file. The callback must be set, since it is called without a check.
    TemplateCard(std::function<void()> onClick, QWidget* parent)
        : QFrame(parent)
        , _onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget where the press began, even when the pointer has left
        // it. The rect() test therefore lets the user cancel a click by dragging off the card. The
        // callback runs last because it can cause this card to be replaced.
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onClick();
    }

private:
    std::function<void()> _onClick;
};

// The text is black on each fill, so a fill passed in has to be light enough to read it on.
QLabel* templateBadge(const QString& text, const QColor& fill, QWidget* parent)
{
    auto* badge = new QLabel(text, parent);
    badge->setStyleSheet(QStringLiteral("background:%1;color:#000000;border-radius:4px;padding:1px 6px;"
                                        "font-size:10px;font-weight:600;")
                             .arg(colourCss(fill)));
    return badge;
}

// Shared by the strip and its caption; paintEvent() centres the text from the resulting width.
constexpr int kTemplateStripWidth = 36;

// The caption of the strip, read bottom to top.
class TemplateStripCaption : public QWidget {
public:
    TemplateStripCaption(const QString& text, QWidget* parent)
        : QWidget(parent)
        , _text(text)
    {
        // The text is turned by 90 degrees, so its horizontal length becomes the height needed: a
        // text 70 wide asks for 78, the 8 being spare room at the ends.
        setMinimumHeight(fontMetrics().horizontalAdvance(text) + 8);
        setFixedWidth(kTemplateStripWidth);
    }

protected:
    // Moves the origin to the bottom edge and turns the axes so that x runs up the widget and y
    // runs to the right. With a width of 36 and an ascent of 12 the baseline stands at x = 18 + 6
    // - 2 = 22, and the rectangle starts one ascent to its left, at 10. The rectangle is as long
    // as the widget is high, so AlignCenter centres the text along the strip.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(AppColors::current().muted);
        painter.translate(width() / 2 + fontMetrics().ascent() / 2 - 2, height());
        painter.rotate(-90);
        painter.drawText(QRect(0, -fontMetrics().ascent(), height(), fontMetrics().height()), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

} // namespace

// The comparison is exact and case sensitive; a key in other letters counts as unknown.
QColor batchTemplateTagColor(const QString& key)
{
    if (key == QLatin1String("backup"))
        return kTemplateBackup;
    if (key == QLatin1String("sync"))
        return kTemplateSync;
    if (key == QLatin1String("migration"))
        return kTemplateMigration;
    if (key == QLatin1String("cleanup"))
        return kTemplateCleanup;
    return kTemplateGrey;
}

// The order of the keys in the loop decides, not the order in the template's own list: {
// "cleanup", "sync" } gives the sync colour. An empty list gives grey.
QColor batchTemplateCategoryColor(const QStringList& categories)
{
    for (const char* key : { "backup", "sync", "migration", "cleanup" })
        if (categories.contains(QLatin1String(key)))
            return batchTemplateTagColor(QLatin1String(key));
    return kTemplateGrey;
}

BatchTemplatePanel::BatchTemplatePanel(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("batchTemplatePanel"));
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout();
    auto* caption = new QLabel(l.batchTemplates(), this);
    caption->setFont(theme.font(14, QFont::DemiBold));
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("batchTemplateCount"));
    _count->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    _collapse = new QToolButton(this);
    _collapse->setObjectName(QStringLiteral("batchCollapseTemplates"));
    _collapse->setToolTip(l.batchCollapsePanel());
    _collapse->setAccessibleName(l.batchCollapsePanel());
    _collapse->setAutoRaise(true);
    connect(_collapse, &QToolButton::clicked, this, &BatchTemplatePanel::collapseRequested);
    header->addWidget(caption, 1);
    header->addWidget(_count);
    header->addWidget(_collapse);
    layout->addLayout(header);

    _searchField = new QLineEdit(this);
    _searchField->setObjectName(QStringLiteral("batchTemplateSearch"));
    _searchField->setPlaceholderText(l.batchSearchTemplates());
    _searchField->setAccessibleName(l.batchSearchTemplates());
    _searchField->addAction(appIcon(AppIcon::search, colours.muted, 16), QLineEdit::LeadingPosition)
        ->setText(l.batchSearchTemplates());
    _searchField->setClearButtonEnabled(true);
    // Runs on each edit, including the clear button. The chips depend only on the category, so
    // they are left alone.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _search = text;
        rebuildCards();
    });
    layout->addWidget(_searchField);

    _chips = new QWidget(this);
    // The layout installs itself on _chips and is not kept in a member; rebuildChips() fetches it
    // again through _chips->layout().
    new FlowLayout(_chips, 6, 6);
    layout->addWidget(_chips);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("batchTemplateList"));
    // The list takes the width of the viewport, so the cards shrink with the panel and their texts
    // are cut instead of scrolling sideways.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_scroll, 1);
    // _compact is already false, so this call only sets the chevron. The two rebuilds come last
    // because they fill _chips, _count and _scroll, which must exist by then.
    setCompact(false);
    rebuildChips();
    rebuildCards();
}

// Does nothing when both values are equal to the stored ones, which spares the cards a needless
// rebuild. Category and search text stay as they are, so the new list is shown through the current
// filter.
void BatchTemplatePanel::setTemplates(QList<BatchTemplate> templates, std::optional<QString> selectedId)
{
    if (templates == _templates && selectedId == _selectedId)
        return;
    _templates = std::move(templates);
    _selectedId = std::move(selectedId);
    rebuildCards();
}

// The chips are rebuilt as well because the selected look is fixed in each chip's style sheet when
// it is made.
void BatchTemplatePanel::setCategory(const QString& key)
{
    if (key == _category)
        return;
    _category = key;
    rebuildChips();
    rebuildCards();
}

void BatchTemplatePanel::setCompact(bool compact)
{
    // The cards are rebuilt only on a real change, but the icon is set on each call; the
    // constructor relies on that for the first icon.
    const bool changed = compact != _compact;
    _compact = compact;
    if (changed)
        rebuildCards();
    const QColor muted = AppColors::current().muted;
    if (compact) {
        _collapse->setIcon(appIcon(AppIcon::chevronUp, muted, 16));
    } else {
        // The up chevron turned to point left.
        QTransform turn;
        // With y pointing down, minus 90 degrees is a counterclockwise quarter turn, which takes
        // up to left.
        turn.rotate(-90);
        _collapse->setIcon(QIcon(appIcon(AppIcon::chevronUp, muted, 16).pixmap(16, 16).transformed(turn)));
    }
}

// Computed afresh on each call from the stored list, category and search text. rebuildCards() uses
// it for both the count and the cards, so the two agree.
QList<BatchTemplate> BatchTemplatePanel::filteredTemplates() const
{
    return filterBatchTemplates(_templates, _category, _search);
}

// Searches only the current list, so a card from a replaced list that still waits for deletion is
// not found. A template hidden by the filter has no card and gives null.
QWidget* BatchTemplatePanel::cardFor(const QString& id) const
{
    return _list ? _list->findChild<QWidget*>(QStringLiteral("batchTemplateCard_") + id) : nullptr;
}

void BatchTemplatePanel::rebuildChips()
{
    const AppLocalizations& l = textsOf(this);
    QLayout* flow = _chips->layout();
    // The chip that was clicked may be the one being replaced.
    dropLayoutItemsLater(flow);
    for (const QString& key : batchTemplateCategoryKeys()) {
        const QColor colour = batchTemplateTagColor(key);
        const bool selected = key == _category;
        // A push button reads an ampersand in its text as a shortcut marker, hence noMnemonic().
        auto* chip = new QPushButton(noMnemonic(templateChipLabel(key, l)), _chips);
        chip->setObjectName(QStringLiteral("batchTemplateChip_") + key);
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setCursor(Qt::PointingHandCursor);
        // Border and padding add up to the same in both looks, so selecting a chip does not change
        // its height: 2 + 3 = 5 against 1 + 4 = 5 vertically, and 2 + 10 = 12 against 1 + 11 = 12
        // at the sides.
        chip->setStyleSheet(
            selected ? QStringLiteral("QPushButton{background:%1;color:#000000;font-weight:700;border:2px solid %2;"
                                      "border-radius:12px;padding:3px 10px;}")
                           .arg(colourCss(colour), colourCss(colour.darker(130)))
                     : QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:12px;"
                                      "padding:4px 11px;}")
                           .arg(colourCss(templateTint(colour, 36)),
                                colourCss(AppTheme::current().color(ColorRole::onSurface)),
                                colourCss(templateTint(colour, 110))));
        // The key is captured by value because the loop's reference ends with this pass, while the
        // chip lives on.
        connect(chip, &QPushButton::clicked, this, [this, key] { setCategory(key); });
        flow->addWidget(chip);
    }
    flow->invalidate();
}

void BatchTemplatePanel::rebuildCards()
{
    const QList<BatchTemplate> shown = filteredTemplates();
    _count->setText(QString::number(shown.size()));
    // Read before the old list is taken out, since the scroll bar belongs to that list until then.
    // The first call has no list and starts at the top.
    const int scroll = _scroll->widget() ? _scroll->verticalScrollBar()->value() : 0;
    // Made without a parent; the scroll area takes ownership in setWidget(), and the cards go with
    // the list.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("batchTemplateCards"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(14);
    for (const BatchTemplate& entry : shown)
        column->addWidget(buildCard(entry, list));
    // Takes up the spare height so that a few cards stay at the top at their own size.
    column->addStretch(1);
    // A click on a card applies its template, and the apply lists the cards
    // again: the old ones go once the click is over.
    dropWidgetLater(_scroll->takeWidget());
    // The old list had to be taken out first: setWidget() deletes at once a widget the area still
    // holds.
    _scroll->setWidget(list);
    _list = list;
    // The bar limits the value to its range, so after a filter leaves fewer cards the view cannot
    // stay beyond their end.
    _scroll->verticalScrollBar()->setValue(scroll);
}

QWidget* BatchTemplatePanel::buildCard(const BatchTemplate& entry, QWidget* parent)
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const AppLocalizations& l = textsOf(this);
    // An empty _selectedId equals no id, so no card is marked before a template has been selected.
    const bool selected = _selectedId == entry.id;
    // entry refers to a list local to rebuildCards(), so the click handlers capture this copy of
    // the id.
    const QString id = entry.id;
    auto* card = new TemplateCard([this, id] { emit applyRequested(id); }, parent);
    card->setObjectName(QStringLiteral("batchTemplateCard_") + entry.id);
    const QColor primary = theme.color(ColorRole::primary);
    // The #name selector keeps the border on the card itself. A plain QFrame rule would also reach
    // the stripe and the labels, since QLabel is a QFrame. The badges set their own style sheet,
    // which wins over the transparent label rule here.
    card->setStyleSheet(
        QStringLiteral("QFrame#%1{background:%2;border:%3px solid %4;border-radius:10px;}"
                       "QFrame#%1 QLabel{background:transparent;border:none;}")
            .arg(card->objectName(),
                 colourCss(selected ? templateTint(primary, 28) : theme.color(ColorRole::surfaceContainerLowest)),
                 selected ? QStringLiteral("2") : QStringLiteral("1"),
                 colourCss(selected ? primary : theme.color(ColorRole::outlineVariant))));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(10);
    // The row has no left margin, so the stripe touches the card's edge; its left corners repeat
    // the card's radius of 10 to follow the curve.
    auto* stripe = new QFrame(card);
    stripe->setFixedWidth(4);
    stripe->setStyleSheet(QStringLiteral("background:%1;border:none;border-top-left-radius:10px;"
                                         "border-bottom-left-radius:10px;")
                              .arg(colourCss(batchTemplateCategoryColor(entry.categories))));
    row->addWidget(stripe);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(0, 10, 0, 10);
    body->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* icon = new QLabel(card);
    icon->setPixmap(appIcon(templateAppIcon(entry.icon), batchTemplateCategoryColor(entry.categories), 18)
                        .pixmap(18, 18));
    // One line, cut with an ellipsis to the card's text width.
    auto* name = new ElidedLabel(1, card);
    name->setObjectName(QStringLiteral("batchTemplateName"));
    name->setFont(theme.font(13, QFont::DemiBold));
    name->setMinimumWidth(40);
    name->setFullText(entry.name);
    top->addWidget(icon);
    top->addWidget(name, 1);
    // Only user templates can be deleted. The button accepts its own mouse events, so pressing it
    // does not also apply the template.
    if (!entry.isBuiltIn) {
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("batchDeleteTemplate"));
        remove->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::error), 14));
        remove->setToolTip(l.batchDeleteTemplate());
        remove->setAccessibleName(l.batchDeleteTemplate());
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, id] { emit deleteRequested(id); });
        top->addWidget(remove);
    }
    body->addLayout(top);

    // At most two lines, cut with an ellipsis; the whole text as tooltip.
    auto* description = new ElidedLabel(2, card);
    description->setObjectName(QStringLiteral("batchTemplateDescription"));
    description->setFullText(entry.description);
    description->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    body->addWidget(description);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    auto* risk = templateBadge(templateRiskName(entry.risk).toUpper(), templateRiskColor(entry.risk), card);
    risk->setObjectName(QStringLiteral("batchTemplateRisk"));
    risk->setToolTip(l.batchRiskLevel());
    bottom->addWidget(risk);
    // Makes a new label on each call, because a widget can stand in only one place of a layout.
    // Capturing by reference is enough as the lambda is used only inside this method.
    const auto dot = [&card, &colours] {
        auto* label = new QLabel(QStringLiteral("•"), card);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
        return label;
    };
    if (!entry.isBuiltIn) {
        bottom->addWidget(dot());
        bottom->addWidget(templateBadge(QStringLiteral("CUSTOM"), kTemplateGrey, card));
    }
    bottom->addWidget(dot());
    auto* count = new QLabel(l.batchStepsCountLabel(int(entry.steps.size())), card);
    count->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(colours.muted)));
    bottom->addWidget(count);
    bottom->addStretch(1);
    body->addLayout(bottom);
    // The stretch hands the body all the width that the stripe leaves.
    row->addLayout(body, 1);
    return card;
}

// ---- the strip ------------------------------------------------------------------------------

BatchTemplateStrip::BatchTemplateStrip(QWidget* parent)
    : QWidget(parent)
{
    // The strip knows nothing of the panel: it emits expandRequested and leaves the swap to its
    // owner. Button and caption stay at the top because the stretch at the end takes the remaining
    // height.
    const AppLocalizations& l = textsOf(this);
    setObjectName(QStringLiteral("batchTemplateStrip"));
    setFixedWidth(kTemplateStripWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* expand = new QToolButton(this);
    expand->setObjectName(QStringLiteral("batchExpandTemplates"));
    expand->setIcon(appIcon(AppIcon::batch, AppTheme::current().color(ColorRole::primary), 18));
    expand->setToolTip(l.batchExpandTemplates());
    expand->setAccessibleName(l.batchExpandTemplates());
    expand->setAutoRaise(true);
    connect(expand, &QToolButton::clicked, this, &BatchTemplateStrip::expandRequested);
    layout->addWidget(expand, 0, Qt::AlignHCenter);
    layout->addWidget(new TemplateStripCaption(l.batchTemplates(), this), 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace cirrodesk
