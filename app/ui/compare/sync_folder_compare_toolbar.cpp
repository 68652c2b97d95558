/*
 * Builds the compare dialog's toolbar and answers its clicks, along with small label, divider and
 * icon helpers shared by the dialog's files. buildToolbar creates the widgets and calls
 * buildFinder for the right end. Both fill the member pointers that the refresh methods use, so
 * building has to come first. Clicks read or change the session, which holds toggles, rankings and
 * selection. Folder moves and finder steps end in jumpTo, which selects a row and scrolls to it.
 * The finder keeps its own mode and a slider value from 0 to 1, which refreshFinder writes back to
 * the slider.
 */
#include "ui/compare/sync_folder_compare_dlg.h"

#include "compare/compare_session.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/sync_folder_compare_parts.h"
#include "ui/components/app_icons.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/form_rows.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The compare dialog's toolbar: the display toggles, the folder navigation,
// the place of the action bar and the changed-folder finder.

namespace cirrodesk {

namespace {

// QSlider counts in integers while the finder works with a fraction from 0 to 1, so this is the
// scale between them: position 250 stands for 0.25, and one step is 0.001.
constexpr int kCompareSliderSteps = 1000;

// The finder's and the navigation's symbols: a triangle (with a bar for the
// ends) pointing left or right, or a folder with an arrow up or down.
QIcon compareStepIcon(bool forward, bool toEnd, const QColor& colour)
{
    // The coordinates belong to the 20 pixel canvas, and the two directions mirror each other
    // about x = 10. The forward tip ends at x = 14 and its bar starts at 15, the backward tip ends
    // at 6 and its bar at 5, so a one pixel gap stays between them.
    return compareFilledIcon(20, colour, [forward, toEnd](QPainter& painter) {
        QPainterPath path;
        if (forward) {
            path.moveTo(5, 4);
            path.lineTo(14, 10);
            path.lineTo(5, 16);
        } else {
            path.moveTo(15, 4);
            path.lineTo(6, 10);
            path.lineTo(15, 16);
        }
        path.closeSubpath();
        painter.drawPath(path);
        if (toEnd)
            painter.drawRect(forward ? QRectF(15, 4, 2.5, 12) : QRectF(2.5, 4, 2.5, 12));
    });
}

// Paints on its own canvas because the arrow needs a pen, which compareFilledIcon switches off.
// The canvas is 30 pixels, like the icon size of the navigation buttons. The shaft at x = 23 runs
// over the right edge of the folder, whose box ends at x = 25.
QIcon compareFolderStepIcon(bool down, const QColor& folder, const QColor& arrow)
{
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAppIcon(painter, AppIcon::folder, QRectF(1, 3, 24, 24), folder);
    // The pen is set after the folder is painted, so the arrow lies on top. Round caps add half
    // the width, 1.1 pixels, beyond each end: the lowest point is about 28.1 and still fits the
    // canvas.
    painter.setPen(QPen(arrow, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal x = 23;
    if (down) {
        painter.drawLine(QPointF(x, 14), QPointF(x, 27));
        painter.drawLine(QPointF(x - 4, 23), QPointF(x, 27));
        painter.drawLine(QPointF(x + 4, 23), QPointF(x, 27));
    } else {
        painter.drawLine(QPointF(x, 27), QPointF(x, 14));
        painter.drawLine(QPointF(x - 4, 18), QPointF(x, 14));
        painter.drawLine(QPointF(x + 4, 18), QPointF(x, 14));
    }
    return QIcon(pixmap);
}

} // namespace

QIcon compareFilledIcon(int size, const QColor& colour, const std::function<void(QPainter&)>& paint)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it must be cleared before painting or stray pixels
    // could show around the symbol.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    paint(painter);
    return QIcon(pixmap);
}

QLabel* compareTextLabel(const QString& text, QWidget* parent, bool bold)
{
    QLabel* label = plainTextLabel(text, parent, bold);
    // The bars have a fixed height with room for one line, so a label must not break into a second
    // one.
    label->setWordWrap(false);
    return label;
}

QFrame* compareVerticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setContentsMargins(0, 8, 0, 8);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, AppColors::current().divider);
    line->setPalette(pal);
    return line;
}

// Lays the groups out from left to right and stores the widgets in members. The toggles get no
// icon here: refreshToggles draws it from the session's state, so it has to run once the buttons
// exist.
QWidget* SyncFolderCompareDlg::buildToolbar()
{
    const AppLocalizations& l = textsOf(this);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kCompareBarHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    layout->addWidget(compareTextLabel(l.display() + QStringLiteral(" :"), bar));
    // The index is the toggle's identity. These names, the tooltips, the event names and fields in
    // pressToggle and the states and signs in refreshToggles all use the same order, so a change
    // to one list must be made in all of them.
    static const char* const kToggleNames[] = { "compareToggleCopyToRight", "compareToggleCopyToLeft",
                                                "compareToggleEqual", "compareToggleNotEqual", "compareToggleError" };
    const QString toggleTexts[] = { l.compareShowCopyToRight(), l.compareShowCopyToLeft(), l.compareShowEqual(),
                                    l.compareShowNotEqual(), l.compareShowError() };
    for (int i = 0; i < 5; ++i) {
        auto* toggle = new QToolButton(bar);
        toggle->setObjectName(QString::fromLatin1(kToggleNames[i]));
        // A toggle shows only a sign: its name and tooltip say which rows it shows.
        toggle->setToolTip(toggleTexts[i]);
        toggle->setAccessibleName(toggleTexts[i]);
        toggle->setAutoRaise(true);
        toggle->setIconSize(QSize(20, 20));
        // The index is captured by value, because the loop variable is gone by the time a click
        // arrives.
        connect(toggle, &QToolButton::clicked, this, [this, i] { pressToggle(i); });
        layout->addWidget(toggle);
        _toggleButtons.append(toggle);
    }
    layout->addSpacing(6);
    layout->addWidget(compareVerticalDivider(bar));
    layout->addSpacing(6);
    layout->addWidget(compareTextLabel(l.navigate() + QStringLiteral(" :"), bar));
    _lowerButton = new QToolButton(bar);
    _lowerButton->setObjectName(QStringLiteral("compareLowerFolder"));
    _lowerButton->setIconSize(QSize(30, 30));
    _lowerButton->setToolTip(l.lowerFolder());
    _lowerButton->setAccessibleName(l.lowerFolder());
    _lowerButton->setAutoRaise(true);
    connect(_lowerButton, &QToolButton::clicked, this, &SyncFolderCompareDlg::lowerFolder);
    layout->addWidget(_lowerButton);
    _upperButton = new QToolButton(bar);
    _upperButton->setObjectName(QStringLiteral("compareUpperFolder"));
    _upperButton->setIconSize(QSize(30, 30));
    _upperButton->setToolTip(l.upperFolder());
    _upperButton->setAccessibleName(l.upperFolder());
    _upperButton->setAutoRaise(true);
    connect(_upperButton, &QToolButton::clicked, this, &SyncFolderCompareDlg::upperFolder);
    layout->addWidget(_upperButton);
    // The arrow is the accent as a symbol on the bar, readable on it in either theme.
    followTheme(bar, [lower = _lowerButton, upper = _upperButton] {
        // Colours are read inside the callback, not captured, so that each run draws with the
        // theme in force at that moment.
        const QColor folder = AppColors::current().folder;
        const QColor arrow = AppTheme::current().textColor(ColorRole::primary);
        lower->setIcon(compareFolderStepIcon(true, folder, arrow));
        upper->setIcon(compareFolderStepIcon(false, folder, arrow));
    });
    // The copy and delete actions come here.
    _actionBar = new QWidget(bar);
    _actionBar->setObjectName(QStringLiteral("compareActionBar"));
    // The layout installs itself on the action bar and is owned by it, so the pointer need not be
    // kept.
    new QHBoxLayout(_actionBar);
    // The stretch factor gives the action bar the spare width, which keeps the finder at the right
    // end of the toolbar.
    layout->addWidget(_actionBar, 1);
    layout->addWidget(buildFinder());
    return bar;
}

// Places the two mode buttons first, then the step buttons around the slider: smallest and smaller
// on its left, larger and largest on its right. That is also their order in _finderButtons, since
// each one is appended when it is created.
QWidget* SyncFolderCompareDlg::buildFinder()
{
    const AppLocalizations& l = textsOf(this);
    auto* finder = new QWidget(this);
    finder->setObjectName(QStringLiteral("compareFinder"));
    auto* layout = new QHBoxLayout(finder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = compareTextLabel(l.findFolderMajorChange(), finder);
    label->setToolTip(l.findFolderMajorChange());
    label->setMaximumWidth(200);
    // The text is cut with the label's own font metrics to the same 200 pixels as its maximum
    // width, so a long translation ends in an ellipsis. The tooltip keeps the full text.
    label->setText(label->fontMetrics().elidedText(l.findFolderMajorChange(), Qt::ElideRight, 200));
    layout->addWidget(label);
    auto* group = new QButtonGroup(finder);
    group->setExclusive(true);
    const auto modeButton = [&](const QString& text, const char* name, CompareFinderMode mode) {
        auto* button = new QToolButton(finder);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setCheckable(true);
        button->setChecked(mode == _finderMode);
        group->addButton(button);
        // clicked comes only from a press, not from setChecked, so setFinderMode can set the check
        // marks without calling itself again.
        connect(button, &QToolButton::clicked, this, [this, mode] { setFinderMode(mode); });
        layout->addWidget(button);
        return button;
    };
    _countMode = modeButton(l.count(), "compareFinderCount", CompareFinderMode::count);
    _sizeMode = modeButton(l.size(), "compareFinderSize", CompareFinderMode::size);
    layout->addWidget(compareTextLabel(QStringLiteral(":"), finder));
    const auto stepButton = [&](bool forward, bool toEnd, const QString& tip, const char* name, void (SyncFolderCompareDlg::*slot)()) {
        auto* button = new QToolButton(finder);
        button->setObjectName(QString::fromLatin1(name));
        followTheme(button, [button, forward, toEnd] {
            button->setIcon(compareStepIcon(forward, toEnd, AppTheme::current().textColor(ColorRole::primary)));
        });
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, slot);
        _finderButtons.append(button);
        return button;
    };
    layout->addWidget(stepButton(false, true, l.findTheFolderSmallest(), "compareFindSmallest", &SyncFolderCompareDlg::findSmallest));
    layout->addWidget(stepButton(false, false, l.findTheFolderSmaller(), "compareFindSmaller", &SyncFolderCompareDlg::findSmaller));
    auto* sliderBox = new QWidget(finder);
    auto* sliderLayout = new QVBoxLayout(sliderBox);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    sliderLayout->setSpacing(0);
    _slider = new QSlider(Qt::Horizontal, sliderBox);
    _slider->setObjectName(QStringLiteral("compareFinderSlider"));
    _slider->setAccessibleName(l.compareFinderPosition());
    _slider->setRange(0, kCompareSliderSteps);
    _slider->setFixedWidth(120);
    // valueChanged is emitted for a drag and for setValue alike. The flag tells them apart, so
    // that only a change not made by refreshFinder moves the selection.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_settingSlider)
            moveSlider(double(value) / kCompareSliderSteps);
    });
    sliderLayout->addWidget(_slider);
    auto* labels = new QHBoxLayout();
    _sliderLeft = compareTextLabel(QStringLiteral("0%"), sliderBox);
    _sliderRight = compareTextLabel(QStringLiteral("0%"), sliderBox);
    QFont small = _sliderLeft->font();
    // The size is relative to the label's font: 10 points become 8.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    _sliderLeft->setFont(small);
    _sliderRight->setFont(small);
    labels->addWidget(_sliderLeft);
    labels->addStretch();
    labels->addWidget(_sliderRight);
    sliderLayout->addLayout(labels);
    layout->addWidget(sliderBox);
    layout->addWidget(stepButton(true, false, l.findTheFolderLarger(), "compareFindLarger", &SyncFolderCompareDlg::findLarger));
    layout->addWidget(stepButton(true, true, l.findTheFolderLargest(), "compareFindLargest", &SyncFolderCompareDlg::findLargest));
    return finder;
}

// Draws the buttons from the session's toggles, not from the buttons themselves. They are not
// checkable, so a press alone changes nothing on screen until this runs.
void SyncFolderCompareDlg::refreshToggles()
{
    const CompareDisplayToggles& t = _session->toggles();
    const bool on[] = { t.isShowCopyToRight, t.isShowCopyToLeft, t.isShowEqual, t.isShowNotEqual, t.isShowError };
    const CompareSign signs[] = { CompareSign::copyToRight, CompareSign::copyToLeft, CompareSign::equal,
                                  CompareSign::notEqual, CompareSign::error };
    for (int i = 0; i < _toggleButtons.size(); ++i) {
        _toggleButtons[i]->setIcon(QIcon(compareSignPixmap(signs[i], on[i], 20)));
        // Keeps the state readable on the button, which otherwise shows it only through its icon.
        _toggleButtons[i]->setProperty("on", on[i]);
    }
}

// Brings labels, enabled state and handle in line with the ranking of the current mode and with
// _sliderValue. It leaves the selection alone. An empty ranking disables the slider.
void SyncFolderCompareDlg::refreshFinder()
{
    const QList<CompareFolderRank>& ranking = _session->ranking(_finderMode);
    const auto [left, right] = CompareFolderFinder::sliderLabels(ranking);
    _sliderLeft->setText(left);
    _sliderRight->setText(right);
    _slider->setEnabled(!ranking.isEmpty());
    // Without this flag setValue would reach moveSlider, which would select another row and
    // replace _sliderValue with its rounded form.
    _settingSlider = true;
    // Rounding picks the nearest step: 0.6667 gives 666.7 and so 667, where a plain cast would
    // give 666.
    _slider->setValue(int(std::lround(_sliderValue * kCompareSliderSteps)));
    _settingSlider = false;
}

// Does nothing for an index outside 0 to 4 or while copies run, so the shown rows do not change
// under a running copy through this path.
void SyncFolderCompareDlg::pressToggle(int which)
{
    static const char* const kEvents[] = { "click_toggle_copy_to_right", "click_toggle_copy_to_left",
                                           "click_toggle_equal", "click_toggle_not_equal", "click_toggle_show_error" };
    if (which < 0 || which >= 5 || copiesRunning())
        return;
    MainPageHooks::logUsageEvent(QString::fromLatin1(kEvents[which]), {});
    // The session hands out its toggles as a const reference, so a copy is changed and given back
    // as a whole.
    CompareDisplayToggles t = _session->toggles();
    // Pointers into the copy let the index choose the field: 2 flips isShowEqual and leaves the
    // other four as they were.
    bool* fields[] = { &t.isShowCopyToRight, &t.isShowCopyToLeft, &t.isShowEqual, &t.isShowNotEqual, &t.isShowError };
    *fields[which] = !*fields[which];
    // The session must take the new state first, because refreshToggles reads it from there.
    _session->changeToggles(t);
    refreshToggles();
}

// The common end of folder navigation and finder. An empty id, meaning no target was found, and
// running copies both leave selection and scroll position as they are.
void SyncFolderCompareDlg::jumpTo(std::optional<quint64> rowId)
{
    if (!rowId || copiesRunning())
        return;
    _session->selectOne(*rowId);
    // A row without a shown position is still selected, but the list does not scroll.
    if (const std::optional<int> position = _session->shownPositionOf(*rowId))
        _view->scrollToPosition(*position);
}

void SyncFolderCompareDlg::lowerFolder()
{
    jumpTo(_session->lowerFolder());
}

void SyncFolderCompareDlg::upperFolder()
{
    jumpTo(_session->upperFolder());
}

// Changes which ranking the finder uses, but keeps the slider value and the selection. The mode is
// stored first because refreshFinder looks up the ranking by it.
void SyncFolderCompareDlg::setFinderMode(CompareFinderMode mode)
{
    _finderMode = mode;
    // An exclusive group ignores unchecking its checked button. On a change from count to size
    // this line has no effect, and checking the size button is what releases the count button.
    _countMode->setChecked(mode == CompareFinderMode::count);
    _sizeMode->setChecked(mode == CompareFinderMode::size);
    refreshFinder();
}

// Sets the slider to the low end even when the ranking is empty. The search gets a test for shown
// rows, and refreshFinder then moves the handle without a second jump.
void SyncFolderCompareDlg::findSmallest()
{
    _sliderValue = 0.0;
    const QList<CompareFolderRank>& ranking = _session->ranking(_finderMode);
    if (!ranking.isEmpty())
        jumpTo(CompareFolderFinder::first(ranking, [this](quint64 id) { return _session->isShown(id); }));
    refreshFinder();
}

void SyncFolderCompareDlg::findLargest()
{
    _sliderValue = 1.0;
    jumpTo(CompareFolderFinder::last(_session->ranking(_finderMode), [this](quint64 id) { return _session->isShown(id); }));
    refreshFinder();
}

void SyncFolderCompareDlg::findLarger()
{
    findNeighbour(true);
}

void SyncFolderCompareDlg::findSmaller()
{
    findNeighbour(false);
}

// Steps from the selected folder, not from the slider. It needs exactly one selected row, and that
// row must be in the current ranking; otherwise selection and slider stay unchanged.
void SyncFolderCompareDlg::findNeighbour(bool larger)
{
    const QList<CompareFolderRank>& ranking = _session->ranking(_finderMode);
    if (_session->selection().count() != 1 || ranking.isEmpty())
        return;
    // Reading the first id is valid only because the count was checked to be one above.
    const std::optional<int> p = CompareFolderFinder::positionOf(ranking, *_session->selection().ids().cbegin());
    if (!p)
        return;
    const auto shown = [this](quint64 id) { return _session->isShown(id); };
    const std::optional<quint64> target
        = larger ? CompareFolderFinder::next(ranking, *p, shown) : CompareFolderFinder::previous(ranking, *p, shown);
    // No target in that direction ends the step here, before the selection or the slider value is
    // touched.
    if (!target)
        return;
    jumpTo(target);
    _sliderValue = CompareFolderFinder::sliderFor(ranking, larger ? *p + 1 : *p - 1).value_or(_sliderValue);
    refreshFinder();
}

// Takes a fraction, so a drag to position 375 arrives as 0.375. Values outside 0 to 1 are clamped
// before they are stored and used for the lookup: 1.2 becomes 1.0.
void SyncFolderCompareDlg::moveSlider(double value)
{
    _sliderValue = std::clamp(value, 0.0, 1.0);
    jumpTo(CompareFolderFinder::atSlider(_session->ranking(_finderMode), _sliderValue,
                                         [this](quint64 id) { return _session->isShown(id); }));
}

} // namespace cirrodesk
