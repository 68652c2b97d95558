/*
 * Draws the batch steps as a sideways-scrolling row of nodes, followed by an add button and a
 * schedule node, and turns clicks and drags on them into signals. The strip keeps the step data
 * and the selected index; a selected index equal to the number of steps means the schedule node.
 * Callers hand in the state through setSteps, which builds the row the first time and afterwards
 * updates the nodes in place. Nodes report taps, deletes and drops by index, and the strip passes
 * them on without touching its own data, so a move or deletion shows once setSteps brings the new
 * list.
 */
#include "ui/batch/batch_stepper.h"

#include "ui/components/app_icons.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace cirrodesk {

namespace {

// A left press held this long turns into a drag; one released sooner is a tap.
constexpr int kStepNodeHoldMs = 150;
constexpr int kStepNodeBadge = 22;
constexpr int kStepNodeCornerBadge = 18;
constexpr int kStepperHintWidth = 28;

// A short line between two nodes.
QWidget* stepperConnector(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedSize(26, 2);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(colourCss(AppTheme::current().color(ColorRole::outlineVariant))));
    return line;
}

// The fading edge over one side of the strip; takes no input.
class StepperEdgeHint : public QWidget {
public:
    StepperEdgeHint(bool left, QWidget* parent)
        : QWidget(parent)
        , _left(left)
    {
        // The hints lie over the nodes at the ends of the strip, so without this they would
        // swallow clicks and drops meant for the nodes beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(kStepperHintWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor canvas = AppTheme::current().color(ColorRole::surfaceContainerLow);
        // The same colour with zero alpha, so only the opacity changes along the gradient.
        QColor clear = canvas;
        clear.setAlpha(0);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, _left ? canvas : clear);
        gradient.setColorAt(1, _left ? clear : canvas);
        painter.fillRect(rect(), gradient);
    }

private:
    bool _left;
};

} // namespace

// ---- node --------------------------------------------------------------------------

BatchStepNode::BatchStepNode(int index, QWidget* parent)
    : QFrame(parent)
    , _index(index)
{
    setObjectName(QStringLiteral("batchStepNode"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(150);
    setMaximumWidth(220);
    setFixedHeight(56);

    // The label counts from 1 while _index, which the signals and the drag data carry, counts from
    // 0: the node with index 2 shows "3".
    _number = new QLabel(QString::number(index + 1), this);
    _number->setObjectName(QStringLiteral("batchStepNodeNumber"));
    _number->setAlignment(Qt::AlignCenter);
    _number->setFixedSize(kStepNodeBadge, kStepNodeBadge);
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("batchStepNodeName"));
    _tag = new QLabel(this);
    _tag->setObjectName(QStringLiteral("batchStepNodeTag"));

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(_name);
    text->addWidget(_tag, 0, Qt::AlignLeft);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 14, 6);
    layout->setSpacing(8);
    layout->addWidget(_number);
    layout->addLayout(text, 1);

    // The issue badge and the delete button are children outside the layout, so they take no room
    // from the name; placeCorners puts them in place by hand.
    _issues = new QLabel(this);
    _issues->setObjectName(QStringLiteral("batchStepNodeIssues"));
    _issues->setAlignment(Qt::AlignCenter);
    _issues->setFixedSize(kStepNodeCornerBadge, kStepNodeCornerBadge);
    _issues->hide();

    _delete = new QToolButton(this);
    _delete->setObjectName(QStringLiteral("batchStepNodeDelete"));
    _delete->setFixedSize(kStepNodeCornerBadge, kStepNodeCornerBadge);
    _delete->setIcon(appIcon(AppIcon::close, Qt::white, 12));
    _delete->setAutoRaise(true);
    _delete->hide();
    connect(_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(_index); });

    _holdTimer = new QTimer(this);
    _holdTimer->setSingleShot(true);
    _holdTimer->setInterval(kStepNodeHoldMs);
    // The drag starts from the hold alone, without waiting for the mouse to move. The flag is
    // checked because a release clears it.
    connect(_holdTimer, &QTimer::timeout, this, [this] {
        if (_pressed)
            startDrag();
    });
}

QString BatchStepNode::dragMimeType()
{
    return QStringLiteral("application/x-cirrodesk-batch-step");
}

// Takes over what the step shows and repaints the node. The index stays as constructed, so a step
// that moves to another place is shown by giving its data to that place's node.
void BatchStepNode::setData(const BatchStepNodeData& data, bool selected, bool deletable)
{
    _selected = selected;
    _deletable = deletable;
    // The label holds only what fits into 150 pixels, so its text may end in an ellipsis. The
    // whole name goes into the tooltip and into a property, from which nameText reads it back.
    _name->setText(_name->fontMetrics().elidedText(data.name, Qt::ElideRight, 150));
    _name->setToolTip(data.name);
    _name->setProperty("fullText", data.name);
    _tag->setText(data.operationLabel);
    _issues->setVisible(data.issueCount > 0);
    _issues->setText(QString::number(data.issueCount));
    _issues->setToolTip(data.issueTooltip);
    applyLook();
}

QString BatchStepNode::nameText() const
{
    return _name->property("fullText").toString();
}

// Builds the whole style sheet from the selected, drop-highlight and dragging flags, so each of
// them needs a call here after it changes. A drop highlight decides the border even on a selected
// node.
void BatchStepNode::applyLook()
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const QColor primary = theme.color(ColorRole::primary);
    const QColor onPrimary = theme.color(ColorRole::onPrimary);
    const QColor fill = _selected ? primary : (theme.isDark() ? theme.color(ColorRole::surfaceContainerHigh) : QColor(Qt::white));
    const QColor text = _selected ? onPrimary : theme.color(ColorRole::onSurface);
    QString border;
    if (_dropHighlight)
        border = QStringLiteral("2px solid %1").arg(colourCss(primary));
    else if (_selected)
        border = QStringLiteral("1px solid %1").arg(colourCss(primary));
    else
        border = QStringLiteral("1px solid %1").arg(colourCss(theme.color(ColorRole::outlineVariant)));
    QString sheet = QStringLiteral("QFrame#batchStepNode{background:%1;border:%2;border-radius:%3px;}"
                                 "QLabel{background:transparent;border:none;color:%4;}")
                      .arg(colourCss(fill), border, QString::number(_dropHighlight ? 20 : 14), colourCss(text));
    if (_dragging) {
        // The node's own place shows it faded while it is carried.
        sheet += QStringLiteral("QLabel{color:%1;}").arg(colourCss(QColor(text.red(), text.green(), text.blue(), 77)));
    }
    // The badges and the delete button by their names, in the node's one
    // sheet: a new node is styled in one pass, and a change of look styles
    // it once again instead of once per part. Their rules name them, so they
    // win over the labels' rule above as a sheet of their own would.
    QColor tagFill = _selected ? onPrimary : primary;
    tagFill.setAlpha(40);
    // Half the badge size as radius makes a circle: 22 pixels give 11 here, and the 18 pixel
    // corner badges below give 9.
    sheet += QStringLiteral("QLabel#batchStepNodeNumber{background:%1;color:%2;border-radius:%3px;font-weight:600;}")
                 .arg(colourCss(_selected ? onPrimary : primary), colourCss(_selected ? primary : onPrimary),
                      QString::number(kStepNodeBadge / 2));
    sheet += QStringLiteral("QLabel#batchStepNodeTag{background:%1;color:%2;border-radius:6px;padding:0px 6px;"
                            "font-size:11px;}")
                 .arg(colourCss(tagFill), colourCss(text));
    sheet += QStringLiteral("QLabel#batchStepNodeIssues{background:%1;color:white;border-radius:%2px;font-size:10px;"
                            "font-weight:600;}")
                 .arg(colourCss(colours.warning), QString::number(kStepNodeCornerBadge / 2));
    sheet += QStringLiteral("QToolButton#batchStepNodeDelete{background:%1;border-radius:%2px;border:none;}")
                 .arg(colourCss(colours.danger), QString::number(kStepNodeCornerBadge / 2));
    // Only when the look changed is the node styled again.
    restyleIfChanged(this, sheet);
    // Repeated here because setData may change _deletable while the pointer is already over the
    // node, when no new enter event would come.
    _delete->setVisible(_hovered && _deletable);
}

// Puts both corner parts 2 pixels from the right edge. With the fixed height of 56 the issue badge
// covers 36 to 54 and the delete button 2 to 20, so they do not overlap. Depends on the width,
// hence the call at every resize.
void BatchStepNode::placeCorners()
{
    _issues->move(width() - kStepNodeCornerBadge - 2, height() - kStepNodeCornerBadge - 2);
    _delete->move(width() - kStepNodeCornerBadge - 2, 2);
    _issues->raise();
    _delete->raise();
}

void BatchStepNode::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeCorners();
}

void BatchStepNode::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        _holdTimer->start();
    }
    QFrame::mousePressEvent(event);
}

void BatchStepNode::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is kept before it is cleared: startDrag has already cleared it when a drag took
    // place, so a release after a drag is not taken for a tap. A release outside the node is no
    // tap either.
    const bool wasPressed = _pressed;
    _pressed = false;
    _holdTimer->stop();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(_index);
    QFrame::mouseReleaseEvent(event);
}

// Carries the node until the drop or a cancel. The call to exec runs its own event loop and
// returns only when the drag is over, so dragStarted and dragEnded enclose everything that happens
// meanwhile, including the dropped signal of the target node.
void BatchStepNode::startDrag()
{
    _pressed = false;
    // The strip may remove this node while the drag runs; the guarded pointer tells afterwards
    // whether members may still be touched.
    QPointer<BatchStepNode> self(this);
    auto* mime = new QMimeData;
    // The index travels as decimal text, such as "3", which draggedIndex on the target node parses
    // again. The drag takes ownership of the mime data.
    mime->setData(dragMimeType(), QByteArray::number(_index));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Taken before _dragging is set, so the carried picture shows the normal look and not the
    // faded one.
    QPixmap image = grab();
    {
        // The carried copy is a little transparent.
        QPixmap faded(image.size());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.85);
        painter.drawPixmap(0, 0, image);
        image = faded;
    }
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    _dragging = true;
    applyLook();
    emit dragStarted(_index);
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    _dragging = false;
    applyLook();
    emit dragEnded();
}

// Gives the index of the carried node, or none when the data has another format, is not a number
// or names this very node. On the node with index 2, "0" gives 0 and "2" gives none, so a step
// cannot be dropped on itself.
std::optional<int> BatchStepNode::draggedIndex(const QMimeData* mime) const
{
    if (!mime || !mime->hasFormat(dragMimeType()))
        return std::nullopt;
    bool ok = false;
    const int from = mime->data(dragMimeType()).toInt(&ok);
    if (!ok || from == _index)
        return std::nullopt;
    return from;
}

void BatchStepNode::dragEnterEvent(QDragEnterEvent* event)
{
    if (!draggedIndex(event->mimeData())) {
        event->ignore();
        return;
    }
    // Qt delivers the drop only to a widget that accepted the drag on entering, so refusing above
    // also rules out a drop and leaves the highlight off.
    event->acceptProposedAction();
    _dropHighlight = true;
    applyLook();
}

void BatchStepNode::dragLeaveEvent(QDragLeaveEvent* event)
{
    _dropHighlight = false;
    applyLook();
    QFrame::dragLeaveEvent(event);
}

void BatchStepNode::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight has to be taken away here too.
    _dropHighlight = false;
    applyLook();
    const std::optional<int> from = draggedIndex(event->mimeData());
    if (!from) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit dropped(*from, _index);
}

void BatchStepNode::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    _delete->setVisible(_deletable);
    QFrame::enterEvent(event);
}

void BatchStepNode::leaveEvent(QEvent* event)
{
    _hovered = false;
    _delete->hide();
    QFrame::leaveEvent(event);
}

// ---- strip -------------------------------------------------------------------------

BatchStepper::BatchStepper(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("batchStepper"));
    // The row grows with the viewport when there is space to spare; the stretch at its end then
    // keeps the nodes to the left.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // A node of 56 pixels and the row's margins of 10 above and below make 76, which leaves 8
    // over.
    setFixedHeight(84);
    const AppTheme& theme = AppTheme::current();
    setStyleSheet(QStringLiteral("QScrollArea#batchStepper{background:%1;border-bottom:1px solid %2;}")
                      .arg(colourCss(theme.color(ColorRole::surfaceContainerLow)),
                           colourCss(theme.color(ColorRole::outlineVariant))));

    _row = new QWidget;
    _row->setObjectName(QStringLiteral("batchStepperRow"));
    _row->setAutoFillBackground(false);
    _layout = new QHBoxLayout(_row);
    _layout->setContentsMargins(12, 10, 12, 10);
    _layout->setSpacing(0);
    setWidget(_row);
    viewport()->setAutoFillBackground(false);

    // Children of the scroll area and not of the row, so they stay at the edges while the row
    // scrolls beneath them.
    _backHint = new StepperEdgeHint(true, this);
    _forwardHint = new StepperEdgeHint(false, this);
    _backHint->hide();
    _forwardHint->hide();

    // The range changes without the value when steps come or go, so both signals are needed to
    // keep the hints right.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateScrollHints(); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateScrollHints(); });
}

// Brings the strip in line with the given steps; identical input returns at once. Removing B from
// A, B, C takes away the third node and gives C's data to the second, while the first is left
// alone if its selection and deletability stay the same.
void BatchStepper::setSteps(const QList<BatchStepNodeData>& nodes, int selectedIndex, bool reordering)
{
    if (_built && nodes == _data && selectedIndex == _selected && reordering == _reordering)
        return;
    if (!_built) {
        _data = nodes;
        _selected = selectedIndex;
        _reordering = reordering;
        rebuild();
        return;
    }
    const QList<BatchStepNodeData> before = std::exchange(_data, nodes);
    const int selectedBefore = std::exchange(_selected, selectedIndex);
    // Worked out before _reordering is overwritten, since it describes the old state. Going from
    // one step to two makes the first node deletable, so it must be drawn again although its own
    // data did not change.
    const bool deletableBefore = before.size() > 1 && !_reordering;
    _reordering = reordering;
    const bool deletable = _data.size() > 1 && !_reordering;
    // Nodes stand for places in the strip: a step added or removed adds or
    // removes the last node, and only the places whose content changed are
    // drawn again.
    while (_nodes.size() > _data.size())
        removeLastNode();
    while (_nodes.size() < _data.size())
        appendNode();
    for (int i = 0; i < _nodes.size(); ++i) {
        const bool wasSelected = i == selectedBefore;
        const bool isSelected = i == _selected;
        if (i < before.size() && before.at(i) == _data.at(i) && wasSelected == isSelected && deletableBefore == deletable
            && !_fresh.contains(_nodes.at(i)))
            continue;
        _nodes[i]->setData(_data[i], isSelected, deletable);
    }
    _fresh.clear();
    // The schedule node is drawn again only when its selection changed.
    const bool scheduleSelected = _selected == _data.size();
    // Each selection is compared with the step count of its own time. If the schedule node is
    // selected among 2 steps (index 2) and a step is added with index 3 selected, it is still the
    // schedule node and needs no redraw.
    if (_schedule->isChecked() != scheduleSelected || (selectedBefore == before.size()) != scheduleSelected) {
        _schedule->setChecked(scheduleSelected);
        showScheduleNode();
    }
}

// Adds a node, with a connector before it unless it is the first, ahead of the add button. With
// two nodes present the row begins node, line, node at 0 to 2, so the new line goes to 3 and the
// node to 4. The node stays without content until setSteps calls setData.
void BatchStepper::appendNode()
{
    const int i = int(_nodes.size());
    // Nodes and their connectors come first in the row: node, line, node, ...
    int at = i == 0 ? 0 : 2 * i - 1;
    if (i > 0)
        _layout->insertWidget(at++, stepperConnector(_row), 0, Qt::AlignVCenter);
    auto* node = new BatchStepNode(i, _row);
    connectNode(node);
    _layout->insertWidget(at, node, 0, Qt::AlignVCenter);
    _nodes.append(node);
    _fresh.insert(node);
}

void BatchStepper::removeLastNode()
{
    const int i = int(_nodes.size()) - 1;
    BatchStepNode* node = _nodes.takeLast();
    _fresh.remove(node);
    // The node sits at twice its index and its connector just before it. The higher position goes
    // first, so that the lower one is still valid; the first node has no connector, and its -1 is
    // skipped.
    for (int at : { 2 * i, 2 * i - 1 }) {
        if (at < 0)
            continue;
        QLayoutItem* item = _layout->takeAt(at);
        if (QWidget* widget = item ? item->widget() : nullptr) {
            widget->hide();
            // Deleted later because the removal may be set off by a signal of this very node,
            // whose handler is then still running.
            widget->deleteLater();
        }
        delete item;
    }
}

void BatchStepper::connectNode(BatchStepNode* node)
{
    connect(node, &BatchStepNode::tapped, this, &BatchStepper::stepTapped);
    connect(node, &BatchStepNode::deleteRequested, this, &BatchStepper::deleteRequested);
    connect(node, &BatchStepNode::dropped, this, [this](int from, int to) {
        // A drop ends inside the carried node's drag; the move (which
        // changes the strip) waits until that drag has returned.
        if (_dragActive)
            _pendingDrop = std::make_pair(from, to);
        else
            emit reorderRequested(from, to);
    });
    connect(node, &BatchStepNode::dragStarted, this, [this] {
        _dragActive = true;
        _pendingDrop.reset();
        emit reorderingChanged(true);
    });
    connect(node, &BatchStepNode::dragEnded, this, [this] {
        _dragActive = false;
        // The pending drop is taken out before any signal goes out, so a drag started by a
        // listener cannot mix with it. Listeners hear that reordering has ended before they are
        // asked to move the step, and the strip may be gone after the first signal, hence the
        // guard.
        const std::optional<std::pair<int, int>> drop = std::exchange(_pendingDrop, std::nullopt);
        QPointer<BatchStepper> self(this);
        emit reorderingChanged(false);
        if (self && drop)
            emit reorderRequested(drop->first, drop->second);
    });
}

// Empties the row and builds it anew, from the members setSteps has just stored. The nodes must
// come first and without gaps, since appendNode and removeLastNode compute positions from the node
// count alone.
void BatchStepper::rebuild()
{
    ++_rebuilds;
    _built = true;
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _nodes.clear();
    const AppLocalizations& l = textsOf(this);
    for (int i = 0; i < _data.size(); ++i) {
        if (i > 0)
            _layout->addWidget(stepperConnector(_row), 0, Qt::AlignVCenter);
        auto* node = new BatchStepNode(i, _row);
        node->setData(_data[i], i == _selected, _data.size() > 1 && !_reordering);
        connectNode(node);
        _layout->addWidget(node, 0, Qt::AlignVCenter);
        _nodes.append(node);
    }
    const AppTheme& theme = AppTheme::current();
    _layout->addSpacing(12);
    _add = new QPushButton(appIcon(AppIcon::add, theme.color(ColorRole::primary), 16), l.batchAddStepButton(), _row);
    _add->setObjectName(QStringLiteral("batchAddStepButton"));
    QColor tonal = theme.color(ColorRole::primary);
    tonal.setAlpha(30);
    _add->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 14px;}")
                            .arg(colourCss(tonal), colourCss(theme.textColor(ColorRole::primary))));
    connect(_add, &QPushButton::clicked, this, &BatchStepper::addRequested);
    _layout->addWidget(_add, 0, Qt::AlignVCenter);
    _layout->addSpacing(12);
    _layout->addWidget(stepperConnector(_row), 0, Qt::AlignVCenter);
    _schedule = new QPushButton(_row);
    _schedule->setObjectName(QStringLiteral("batchScheduleNode"));
    _schedule->setCheckable(true);
    _schedule->setChecked(_selected == _data.size());
    _schedule->setAccessibleName(l.batchSchedule());
    {
        auto* inside = new QVBoxLayout(_schedule);
        inside->setContentsMargins(14, 6, 14, 6);
        inside->setSpacing(2);
        auto* top = new QHBoxLayout();
        top->setSpacing(6);
        _scheduleIcon = new QLabel(_schedule);
        _scheduleLabel = new QLabel(l.batchSchedule(), _schedule);
        _scheduleLabel->setObjectName(QStringLiteral("batchScheduleNodeLabel"));
        top->addWidget(_scheduleIcon);
        top->addWidget(_scheduleLabel);
        inside->addLayout(top);
        _scheduleBadge = new QLabel(_schedule);
        _scheduleBadge->setObjectName(QStringLiteral("batchScheduleNodeBadge"));
        _scheduleBadge->setAlignment(Qt::AlignCenter);
        inside->addWidget(_scheduleBadge, 0, Qt::AlignHCenter);
        // The labels cover the button, so they let the mouse through for the clicks to reach it.
        for (QLabel* label : { _scheduleIcon, _scheduleLabel, _scheduleBadge })
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    showScheduleNode();
    // Polishing applies the style sheets set just before, so that the size hint below counts the
    // bold font and the padding. The button has no text or icon of its own and would not ask for
    // enough room.
    for (QLabel* label : { _scheduleIcon, _scheduleLabel, _scheduleBadge })
        label->ensurePolished();
    // Room for the bold label and the badge, whatever the style adds.
    _schedule->setMinimumSize(_schedule->layout()->sizeHint() + QSize(12, 0));
    connect(_schedule, &QPushButton::clicked, this, [this] {
        // A checkable button flips itself on a click. This puts it back to the strip's selection,
        // which changes only when setSteps is called.
        _schedule->setChecked(_selected == _data.size());
        showScheduleNode();
        emit scheduleTapped();
    });
    _layout->addWidget(_schedule, 0, Qt::AlignVCenter);
    _layout->addStretch(1);
}

void BatchStepper::wheelEvent(QWheelEvent* event)
{
    // A wheel or trackpad turn scrolls the strip sideways.
    QPoint delta = event->pixelDelta();
    // Devices that report no pixel distance leave it null, and the angle is used instead. One
    // notch down is usually -120 there, which moves the strip 120 to the right.
    if (delta.isNull())
        delta = event->angleDelta();
    const int amount = delta.x() != 0 ? -delta.x() : -delta.y();
    // Accepted even when the strip is at its end, so the turn does not go on to scroll something
    // around it.
    event->accept();
    if (amount == 0)
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int target = std::clamp(bar->value() + amount, bar->minimum(), bar->maximum());
    if (target != bar->value())
        bar->setValue(target);
}

void BatchStepper::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, as it sets the viewport geometry and the scroll range that the
    // two calls after it read.
    QScrollArea::resizeEvent(event);
    placeHints();
    updateScrollHints();
}

void BatchStepper::placeHints()
{
    const QRect area = viewport()->geometry();
    _backHint->setGeometry(area.left(), area.top(), kStepperHintWidth, area.height());
    // QRect's right edge is the last pixel inside, hence the 1: a viewport from 0 to 299 puts the
    // hint at 272, covering 272 to 299.
    _forwardHint->setGeometry(area.right() - kStepperHintWidth + 1, area.top(), kStepperHintWidth, area.height());
}

void BatchStepper::updateScrollHints()
{
    const QScrollBar* bar = horizontalScrollBar();
    // Two pixels of slack keep a hint from showing for a negligible rest. With a range of 0 to
    // 100, the back hint shows from 3 on and the forward hint up to 97.
    const bool back = bar->value() > bar->minimum() + 2;
    const bool forward = bar->value() < bar->maximum() - 2;
    if (back == _canScrollBack && forward == _canScrollForward)
        return;
    _canScrollBack = back;
    _canScrollForward = forward;
    placeHints();
    _backHint->setVisible(back);
    _forwardHint->setVisible(forward);
    _backHint->raise();
    _forwardHint->raise();
}

// May be called before the first setSteps: the flag is stored, showScheduleNode does nothing
// without a button, and rebuild shows the state later.
void BatchStepper::setScheduleEnabled(bool enabled)
{
    if (enabled == _scheduleOn)
        return;
    _scheduleOn = enabled;
    showScheduleNode();
}

// Colours the schedule node from two independent states, selected and switched on. Selection
// decides the fill; being switched on gives an unselected node the primary colour for border and
// text.
void BatchStepper::showScheduleNode()
{
    if (!_schedule)
        return;
    const AppTheme& theme = AppTheme::current();
    const bool selected = _selected == _data.size();
    const QColor primary = theme.color(ColorRole::primary);
    const QColor neutral = theme.color(ColorRole::onSurfaceVariant);
    const QColor ink = selected ? theme.color(ColorRole::onPrimary) : _scheduleOn ? theme.textColor(ColorRole::primary) : neutral;
    const QColor border = selected ? primary : _scheduleOn ? primary : theme.color(ColorRole::outlineVariant);
    const QColor ground = selected ? primary : theme.color(ColorRole::surface);
    _schedule->setStyleSheet(QStringLiteral("QPushButton#batchScheduleNode{background:%1;border:1px solid %2;"
                                            "border-radius:14px;}")
                                 .arg(colourCss(ground), colourCss(border)));
    // The clock takes the ink of the node.
    _scheduleIcon->setPixmap(appIcon(AppIcon::clock, ink, 16).pixmap(16, 16));
    _scheduleIcon->setProperty("filled", _scheduleOn);
    _scheduleLabel->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;font-weight:600;")
                                      .arg(colourCss(ink)));
    // When on, the badge is opaque and swaps its two colours on a selected node, since primary on
    // primary would vanish. When off, it is a faint neutral tint with the node's own ink.
    QColor badgeGround = _scheduleOn ? (selected ? theme.color(ColorRole::onPrimary) : primary) : neutral;
    badgeGround.setAlpha(_scheduleOn ? 255 : 40);
    const QColor badgeInk = _scheduleOn ? (selected ? primary : theme.color(ColorRole::onPrimary)) : ink;
    _scheduleBadge->setText(_scheduleOn ? textsOf(this).batchScheduleBadgeOn() : textsOf(this).batchScheduleBadgeOff());
    _scheduleBadge->setStyleSheet(QStringLiteral("background:%1;color:%2;border:none;border-radius:6px;"
                                                 "padding:0 6px;font-size:9px;font-weight:bold;")
                                      .arg(colourCss(badgeGround), colourCss(badgeInk)));
}

} // namespace cirrodesk
