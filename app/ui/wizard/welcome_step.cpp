/*
 * Builds the wizard's opening page: a header with a button for all demonstrations, and below it a
 * grid of task cards made from one static table. Clicking a card only calls selectTask on the
 * controller; the page then listens to the controller's changed signal and rebuilds the cards when
 * the task differs from the one last shown. Cards are never updated in place, since the selected
 * look is fixed when a card is constructed. Replaced cards live on until the event loop deletes
 * them, so they are marked stale and lookups skip them.
 */
#include "ui/wizard/welcome_step.h"

#include "ui/components/app_icons.h"
#include "ui/wizard/wizard_demo_links.h"
#include "ui/wizard/wizard_theme.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/components/mnemonic_text.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "wizard/wizard_controller.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// One row of the card table. Colour and texts are functions rather than values, because the table
// is built once while theme and language are looked up at each rebuild.
struct WelcomeTaskInfo {
    WizardTask task;
    AppIcon icon;
    std::function<QColor(const WizardTheme&)> colour;
    std::function<QString(const AppLocalizations&)> title;
    std::function<QString(const AppLocalizations&)> subtitle;
};

const QList<WelcomeTaskInfo>& welcomeTasks()
{
    // Built on the first call and shared afterwards. The order here is the order on screen, filled
    // row by row, so moving an entry moves its card.
    static const QList<WelcomeTaskInfo> tasks {
        { WizardTask::mount, AppIcon::driveAdd, [](const WizardTheme& t) { return t.accent; },
          [](const AppLocalizations& l) { return l.wizardTaskMount(); },
          [](const AppLocalizations& l) { return l.wizardTaskMountSub(); } },
        { WizardTask::crypt, AppIcon::eyeOff, [](const WizardTheme&) { return QColor::fromRgba(0xFF9A73E8); },
          [](const AppLocalizations& l) { return l.wizardTaskCrypt(); },
          [](const AppLocalizations& l) { return l.wizardTaskCryptSub(); } },
        { WizardTask::backup, AppIcon::copySheets, [](const WizardTheme& t) { return t.accent; },
          [](const AppLocalizations& l) { return l.wizardTaskBackup(); },
          [](const AppLocalizations& l) { return l.wizardTaskBackupSub(); } },
        { WizardTask::sync, AppIcon::sync, [](const WizardTheme&) { return QColor::fromRgba(0xFF539BF5); },
          [](const AppLocalizations& l) { return l.wizardTaskSync(); },
          [](const AppLocalizations& l) { return l.wizardTaskSyncSub(); } },
        { WizardTask::compare, AppIcon::splitSquare, [](const WizardTheme& t) { return t.warning; },
          [](const AppLocalizations& l) { return l.wizardTaskCompare(); },
          [](const AppLocalizations& l) { return l.wizardTaskCompareSub(); } },
        { WizardTask::browse, AppIcon::folder, [](const WizardTheme&) { return QColor::fromRgba(0xFF539BF5); },
          [](const AppLocalizations& l) { return l.wizardTaskBrowse(); },
          [](const AppLocalizations& l) { return l.wizardTaskBrowseSub(); } },
    };
    return tasks;
}

// The pill that opens a demonstration; white on accent while hovered or
// focused.
class WelcomeDemoChip : public QPushButton {
public:
    // Theme colours are baked into the style sheet here, so a chip keeps the colours that were
    // current when it was made.
    WelcomeDemoChip(std::function<void()> onTap, QWidget* parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("wizardDemoChip"));
        setText(noMnemonic(QStringLiteral("\u25B6 ") + textsOf(parent).wizardDemoChip()));
        setToolTip(textsOf(parent).wizardDemoTooltip());
        setCursor(Qt::PointingHandCursor);
        // Inside a dialog a push button is auto-default and could be pressed by Return; this keeps
        // Return from opening a demonstration.
        setAutoDefault(false);
        setFont(WizardTheme::mono(11, 600));
        const WizardTheme theme = WizardTheme::current();
        // The multi-argument arg call fills every %1 with the accent, so the same colour is the
        // text at rest and the background when hovered or focused.
        setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px; "
                                     "padding: 2px 8px; } QPushButton:hover, QPushButton:focus { color: %3; "
                                     "background: %1; }")
                          .arg(WizardTheme::css(theme.accent), WizardTheme::css(WizardTheme::withOpacity(theme.accent, 0.12)),
                               WizardTheme::css(QColor(Qt::white))));
        if (onTap)
            connect(this, &QPushButton::clicked, this, std::move(onTap));
    }
};

} // namespace

// Lays out one card from top to bottom: icon tile with optional chip and check mark, then title,
// then subtitle. An empty onTap leaves the click unconnected, and an empty onDemo leaves the card
// without a chip, so demoChip returns null.
WizardTaskCard::WizardTaskCard(AppIcon icon, const QColor& colour, const QString& title,
                               const QString& subtitle, bool selected, std::function<void()> onTap,
                               std::function<void()> onDemo, QWidget* parent)
    : CardButton(parent)
    , _selected(selected)
{
    const WizardTheme theme = WizardTheme::current();
    // The title and subtitle are separate child labels, so the button itself has no text for a
    // screen reader to announce; name and description supply it.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* tile = new QLabel(this);
    tile->setPixmap(appIcon(icon, colour, 18).pixmap(18, 18));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(32, 32);
    tile->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px;")
                            .arg(WizardTheme::css(colour), WizardTheme::css(WizardTheme::withOpacity(colour, 0.15))));
    top->addWidget(tile);
    top->addStretch(1);
    // onDemo is tested before it is moved into the chip; after the move its content must not be
    // relied on, so later code looks at _chip instead.
    if (onDemo) {
        _chip = new WelcomeDemoChip(std::move(onDemo), this);
        top->addWidget(_chip);
    }
    if (selected) {
        auto* check = wizardLineLabel(QStringLiteral("\u2714"), WizardTheme::mono(16, 700), theme.accent, this);
        check->setObjectName(QStringLiteral("wizardTaskCardCheck"));
        // The 6 pixel gap separates the check mark from the chip; without a chip the stretch
        // already keeps it apart from the tile.
        top->addSpacing(_chip ? 6 : 0);
        top->addWidget(check);
    }
    column->addLayout(top);
    auto* titleLabel = wizardLineLabel(title, WizardTheme::mono(15, 700), theme.text, this);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    auto* subtitleLabel = wizardLineLabel(subtitle, WizardTheme::mono(12, 400), theme.textMuted, this);
    subtitleLabel->setWordWrap(true);
    column->addWidget(subtitleLabel);
    // Takes up spare height, so texts stay at the top when a neighbour in the same grid row is
    // taller.
    column->addStretch(1);
}

// Draws the whole card background itself; the labels and the chip are child widgets and paint over
// it.
void WizardTaskCard::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres a 1 pixel pen on the pixel grid: on a card 200 wide the path
    // runs from 0.5 to 199.5, so the stroke covers 0 to 200 and is not cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, _selected ? theme.accentSoft : theme.surface);
    painter.setPen(QPen(_selected ? theme.accent : theme.border, _selected ? 1.5 : 1));
    painter.drawPath(path);
    paintFocusRing(painter, rect(), 7, theme.accent);
}

WelcomeStep::WelcomeStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardWelcomeStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardWelcomeContent"));
    // The widget that carries the scrolling column's layout; the page's widgets are parented to it
    // so that they scroll along.
    QWidget* content = column->parentWidget();

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* badge = wizardLineLabel(QStringLiteral(">_"), WizardTheme::mono(15, 700), theme.accent, content);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                             .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.accentSoft)));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(wizardLineLabel(l.wizardWelcomeTitle(), WizardTheme::mono(20, 700), theme.text, content));
    auto* subtitle = wizardLineLabel(l.wizardWelcomeSubtitle(), WizardTheme::mono(13, 400), theme.textMuted, content);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* allDemos = new QPushButton(noMnemonic(QStringLiteral("\u25B6 ") + l.wizardAllDemos()), content);
    allDemos->setObjectName(QStringLiteral("wizardAllDemosButton"));
    allDemos->setCursor(Qt::PointingHandCursor);
    allDemos->setFixedHeight(40);
    allDemos->setFont(WizardTheme::mono(13, 600));
    allDemos->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                           "border-radius: 8px; padding: 0 14px; }")
                                .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.surface),
                                     WizardTheme::css(WizardTheme::withOpacity(theme.accent, 0.35))));
    connect(allDemos, &QPushButton::clicked, this,
            [] { WizardDemoLinks::open(WizardDemoLinks::hubUri(), QStringLiteral("all")); });
    header->addWidget(allDemos, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(WizardTheme::css(theme.border)));
    column->addWidget(divider);
    column->addWidget(new WizardSectionLabel(l.wizardWhatToDo(), content));

    // A separate container for the grid lets rebuildCards empty it without touching the header or
    // the divider.
    _cards = new QWidget(content);
    _cards->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* grid = new QGridLayout(_cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    // Equal stretch shares spare width evenly between the three columns.
    for (int columnIndex = 0; columnIndex < 3; ++columnIndex)
        grid->setColumnStretch(columnIndex, 1);
    column->addWidget(_cards);
    column->addStretch(1);

    rebuildCards();
    // The signal can come for other state changes too, so comparing with _shownTask avoids
    // replacing the cards when the choice is the same.
    connect(&_controller, &WizardController::changed, this, [this] {
        if (_controller.state().task != _shownTask)
            rebuildCards();
    });
}

// Replaces all cards with new ones for the controller's current task and records that task in
// _shownTask. It needs _cards and its grid, so the constructor calls it only after both exist.
void WelcomeStep::rebuildCards()
{
    // The cast holds because the constructor installs a QGridLayout on _cards and nothing here
    // replaces it.
    auto* grid = static_cast<QGridLayout*>(_cards->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // deleteLater leaves the old card a child of _cards under the same object name as its
            // successor; the mark lets card() tell the two apart.
            old->setProperty("wizardStale", true);
            old->hide();
            // Deletion is deferred because a rebuild may be running inside the clicked signal of
            // this very card.
            old->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller, and deleting the item does not
        // delete its widget.
        delete item;
    }
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    _shownTask = _controller.state().task;
    int index = 0;
    for (const WelcomeTaskInfo& info : welcomeTasks()) {
        std::function<void()> onDemo;
        // A task without a page, which is browse, leaves onDemo empty and so gets no chip.
        if (const std::optional<QUrl> address = WizardDemoLinks::taskDemoUri(info.task)) {
            onDemo = [address = *address, name = wizardTaskName(info.task)] { WizardDemoLinks::open(address, name); };
        }
        const WizardTask task = info.task;
        auto* card = new WizardTaskCard(info.icon, info.colour(theme), info.title(l), info.subtitle(l),
                                        _shownTask == task, [this, task] { _controller.selectTask(task); },
                                        std::move(onDemo), _cards);
        card->setObjectName(QStringLiteral("wizardTaskCard_") + wizardTaskName(task));
        // Row and column come from the running index: index 4 gives row 1, column 1, the middle of
        // the second row.
        grid->addWidget(card, index / 3, index % 3);
        ++index;
    }
}

// Finds a card by the object name that rebuildCards gave it, and returns null if no current card
// matches. The pointer is valid only until the next rebuild.
WizardTaskCard* WelcomeStep::card(WizardTask task) const
{
    for (auto* card : _cards->findChildren<WizardTaskCard*>(QStringLiteral("wizardTaskCard_") + wizardTaskName(task))) {
        if (!card->property("wizardStale").toBool())
            return card;
    }
    return nullptr;
}

} // namespace cirrodesk
