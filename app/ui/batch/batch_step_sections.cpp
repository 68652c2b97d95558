/*
 * Builds the sections of a step's tab contents and the small widgets they are made of. A section
 * reads its starting values from the step given to the builder, and its fields write back through
 * edit(), which passes a change to the workspace state under the step's id. The other direction
 * runs through syncers: a section registers closures with the BatchTabContent, and sync() runs
 * them with the current step, so that existing widgets follow the state without being rebuilt.
 * Text fields that are shared with the workspace are bound and synced in its inline field registry
 * under a key ending in the step id. Callbacks hold the link or a copy of the builder, which turns
 * them into no-ops once the state is gone.
 */
#include "ui/batch/batch_step_sections.h"

#include "batch/batch_output_vars.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/batch_section_box.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/batch/variable_autocomplete_field.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

namespace cirrodesk {

namespace {


// A card that calls back when clicked anywhere on it.
class SectionsTapCard : public QFrame {
public:
    SectionsTapCard(std::function<void()> onTap, QWidget* parent)
        : QFrame(parent)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The tap happens on release, and only if the pointer is still over the card, so dragging off
    // it cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // Called through a local copy: the callback may lead to this card being deleted, which
            // would destroy _onTap while it runs. Nothing after the call may touch the card.
            const std::function<void()> tap = _onTap;
            tap();
        }
    }

private:
    std::function<void()> _onTap;
};

// The card needs its object name before this runs. The selector uses it to keep the border and
// fill off the labels inside, which are QFrames too. The radio button has to exist as well, or its
// mark is not set.
void sectionsStyleCard(QFrame* card, bool selected)
{
    const AppTheme& theme = AppTheme::current();
    QColor fill = theme.color(ColorRole::primary).lighter(190);
    fill.setAlphaF(0.35);
    card->setStyleSheet(
        QStringLiteral("QFrame#%1{border:1px solid %2;border-radius:8px;background:%3;}")
            .arg(card->objectName(),
                 colourCss(selected ? theme.color(ColorRole::primary) : theme.color(ColorRole::outlineVariant)),
                 selected ? colourCss(fill) : QStringLiteral("transparent")));
    card->setProperty("selected", selected);
    if (auto* radio = card->findChild<QRadioButton*>())
        radio->setChecked(selected);
}


} // namespace

// Reads a whole number that fits an int, with surrounding blanks, an optional sign and an optional
// 0x prefix. " -0x1F " gives -31 and "007" gives 7, since a leading zero does not mean octal.
// Empty text, a lone sign, a bare "0x" and any stray character give no value, so callers can tell
// unfinished typing from a zero.
std::optional<int> parseStepWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        // QChar::isDigit() also accepts the digits of other scripts, for which subtracting '0'
        // would give nonsense; the limit of 128 keeps to ASCII.
        const int digit = t[i].isDigit() && t[i].unicode() < 128 ? t[i].unicode() - '0'
            : base == 16 && t[i].toLower() >= u'a' && t[i].toLower() <= u'f' ? t[i].toLower().unicode() - 'a' + 10
                                                                               : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Stops while the sum is still small enough for the next multiplication to fit in 64 bits.
        // The extra 1 lets the digits of -2147483648 through; without the minus sign, the same
        // digits are turned down by the range check below.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

// ---- tab content ----------------------------------------------------------------------------

BatchTabContent::BatchTabContent(QWidget* parent)
    : QWidget(parent)
{
}

// Syncers run in the order they were added and stay for the life of the content. One that refers
// to a widget directly should hold it in a QPointer, as the widget may go first.
void BatchTabContent::addSyncer(std::function<void(const BatchEditorStep&)> syncer)
{
    _syncers.append(std::move(syncer));
}

// A syncer must not add another one while this loop walks the list.
void BatchTabContent::sync(const BatchEditorStep& step)
{
    for (const auto& syncer : _syncers)
        syncer(step);
}

BatchWrappedLabel::BatchWrappedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// Layouts ask for the height at the same few widths over and over, and measuring wrapped text is
// costly, so the last results are kept. A change of text is noticed here by comparing it with the
// text that was measured; changes of font, style or margins are caught in event().
int BatchWrappedLabel::heightForWidth(int width) const
{
    if (_measured != text()) {
        _heights.clear();
        _measured = text();
    }
    for (const Height& known : _heights) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    // At most four widths are kept. A fifth one pushes out the one measured first, even if it was
    // used a moment ago.
    if (_heights.size() >= 4)
        _heights.removeFirst();
    _heights.append({ width, height });
    return height;
}

// These events can change how the text wraps without changing the text, so the comparison in
// heightForWidth() would miss them. The heights are dropped before the base class handles the
// event, and the next question measures afresh.
bool BatchWrappedLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Polish:
        _heights.clear();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

// The second widget may be null, which leaves a row of one part. The predicate gets the row's
// width in pixels and must not be empty, since the delegated constructor already calls it.
BatchResponsiveRow::BatchResponsiveRow(QWidget* first, int firstStretch, QWidget* second, int secondStretch,
                                       int spacing, std::function<bool(int)> sideBySide, QWidget* parent)
    : BatchResponsiveRow(spacing, std::move(sideBySide), parent)
{
    _layout->addWidget(first, firstStretch);
    if (second)
        _layout->addWidget(second, secondStretch);
    apply();
}

BatchResponsiveRow::BatchResponsiveRow(int spacing, std::function<bool(int)> sideBySide, QWidget* parent)
    : QWidget(parent)
    , _sideBySide(std::move(sideBySide))
{
    _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(spacing);
    // A row fills its parent's width: until it has a width of its own it
    // decides by that one, so that it is laid out once the way it shows.
    if (parent)
        resize(parent->width(), height());
    // Resizing a widget that is not shown yet delivers no resize event at once, so the direction
    // is settled here by hand.
    apply();
}

// Applied again after each part, because the alignment belongs to the layout item and a new item
// starts without the one its direction calls for.
void BatchResponsiveRow::addPart(QWidget* part, int stretch)
{
    _layout->addWidget(part, stretch);
    apply();
}

bool BatchResponsiveRow::isSideBySide() const
{
    return _layout->direction() == QBoxLayout::LeftToRight;
}

void BatchResponsiveRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    apply();
}

// Chooses the direction from the current width and may be called at any time, since repeating it
// changes nothing. It relies on the layout holding widgets only, with no spacers or nested
// layouts.
void BatchResponsiveRow::apply()
{
    const QBoxLayout::Direction direction
        = _sideBySide(width()) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Setting the direction invalidates the layout, so it is left alone when it already fits.
    if (_layout->direction() != direction)
        _layout->setDirection(direction);
    // Side by side, parts of different height line up at their tops. Stacked, the alignment is
    // cleared so that a part fills the whole width again.
    for (int i = 0; i < _layout->count(); ++i)
        _layout->setAlignment(_layout->itemAt(i)->widget(), direction == QBoxLayout::LeftToRight ? Qt::AlignTop
                                                                                                : Qt::Alignment());
}

// ---- shared builders ------------------------------------------------------------------------

BatchSectionBuilder::BatchSectionBuilder(BatchStepEditorLink link, BatchTabContent* content,
                                         const BatchEditorStep& step)
    : _link(std::move(link))
    , _content(content)
    , _step(step)
{
}

// The step is addressed by its id, not its position, and the change is made on the state's step
// rather than on the builder's own _step. The widgets learn of the result through the syncers.
void BatchSectionBuilder::edit(std::function<void(BatchEditorStep&)> change) const
{
    if (_link)
        _link.editStep(_step.id, change);
}

// For a caller that wants to build its rows inside the box from the start: section() recognises
// the box as the parent of the child and uses it instead of making another.
QWidget* BatchSectionBuilder::sectionFrame()
{
    return newBatchSectionBox(_content);
}

// Puts child into a section box with its shadow and returns the box. If child already sits in a
// box from sectionFrame(), that box is used; otherwise a new one is made and child moves into it.
// The box must not have a layout yet, so this is called once per box. A titleWidget takes the
// place of the plain title label and is ignored while showTitle is false.
QWidget* BatchSectionBuilder::section(QWidget* child, const QString& title, bool showTitle, QWidget* titleWidget)
{
    QFrame* box = asBatchSectionBox(child->parentWidget());
    if (!box)
        box = newBatchSectionBox(_content);
    box->setAccessibleName(title); // also where the tab above stands for the title
    // A painted shadow: a drop-shadow effect would draw the whole box into a
    // picture and blur it at every repaint.
    addBatchSectionShadow(box);
    auto* layout = new QVBoxLayout(box);
    // The face is painted as a picture, so the layout knows nothing of its border and the margins
    // have to include it: 32 + 1 at the sides, 16 + 1 above and below.
    layout->setContentsMargins(32 + kBatchSectionBorder, 16 + kBatchSectionBorder, 32 + kBatchSectionBorder,
                               16 + kBatchSectionBorder);
    layout->setSpacing(0);
    if (showTitle) {
        if (!titleWidget) {
            auto* label = new QLabel(title, box);
            label->setTextFormat(Qt::PlainText);
            label->setFont(AppTheme::current().font(TextStyle::titleMedium));
            titleWidget = label;
        }
        if (titleWidget->parentWidget() != box)
            titleWidget->setParent(box);
        layout->addWidget(titleWidget);
        layout->addSpacing(10);
    }
    if (child->parentWidget() != box)
        child->setParent(box);
    layout->addWidget(child);
    return box;
}

// The colours are taken from the theme at the time of the call and stay fixed in the style sheet
// until the field is styled again. One sheet names both field classes, so single-line and
// multi-line inputs look alike.
void BatchSectionBuilder::styleInput(QWidget* field, int minHeight)
{
    const AppTheme& theme = AppTheme::current();
    QColor focus = theme.color(ColorRole::primary);
    focus.setAlphaF(0.9);
    field->setMinimumHeight(minHeight);
    field->setStyleSheet(QStringLiteral("QLineEdit,QPlainTextEdit{background:%1;border:1px solid %2;border-radius:8px;"
                                        "padding:6px 12px;}"
                                        "QLineEdit:focus,QPlainTextEdit:focus{border:1.2px solid %3;}")
                             .arg(colourCss(sectionsFillColour()), colourCss(sectionsBorderColour()),
                                  colourCss(focus)));
}

QLabel* BatchSectionBuilder::caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(AppColors::current().muted)));
    return label;
}

// Builds a label and a text field in one of two ways. With variableAutocomplete the field is bound
// in the inline field registry and rechecks its errors at each sync. Without it, the field is a
// plain line edit that gets its value once and is not touched by sync(), so it keeps what is
// typed. For the label "Source" and step s1 the object name is "Source-s1" and the registry key
// "textrow-Source-s1".
QWidget* BatchSectionBuilder::textRow(const QString& label, std::function<void(const QString&)> onChanged,
                                      const QString& value, const QString& hint, bool variableAutocomplete)
{
    auto* row = new QWidget(_content);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(104);
    name->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(name, 0, Qt::AlignTop);
    const QString key = label + u'-' + _step.id;
    QLineEdit* line = nullptr;
    if (variableAutocomplete) {
        BatchStepEditorLink link = _link;
        // The steps and the selected index are fetched through the link when they are needed, not
        // captured now, so the field works with the current steps; once the state is gone it gets
        // an empty list and index 0.
        auto* field = new VariableAutocompleteField(
            [link] { return link.steps(); },
            [link] { return link.selectedStepIndex(); }, std::move(onChanged), row);
        line = field->lineEdit();
        const QString inlineKey = QStringLiteral("textrow-") + label + u'-' + _step.id;
        if (_link)
            _link.inlineFields().bind(inlineKey, line, value);
        // After the binding, so that the check runs on the bound value.
        field->refreshErrors();
        // Its errors follow the other steps (their ids and types).
        _content->addSyncer([field = QPointer<VariableAutocompleteField>(field)](const BatchEditorStep&) {
            if (field)
                field->refreshErrors();
        });
        layout->addWidget(field, 1);
    } else {
        line = new QLineEdit(value, row);
        // textEdited reports typing but not text set by code.
        QObject::connect(line, &QLineEdit::textEdited, line, [onChanged](const QString& text) { onChanged(text); });
        layout->addWidget(line, 1);
    }
    line->setObjectName(key);
    line->setAccessibleName(label);
    line->setPlaceholderText(hint);
    styleInput(line);
    return row;
}

// A card with a radio mark, a title and a subtitle. Clicking it runs onTap and does not alter its
// look; the mark and the colours are set by sectionsStyleCard(), here at first and later from a
// syncer.
QWidget* BatchSectionBuilder::errorCard(const QString& objectName, std::function<void()> onTap, bool selected,
                                        const QString& subtitle, const QString& title)
{
    const AppTheme& theme = AppTheme::current();
    auto* card = new SectionsTapCard(std::move(onTap), _content);
    card->setObjectName(objectName);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    auto* radio = new QRadioButton(card);
    radio->setAccessibleName(title);
    // The radio button is a mere mark: clicks pass through it to the card, so it cannot check
    // itself and drift away from the step's value.
    radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    radio->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = new QLabel(title, card);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme.font(TextStyle::titleSmall));
    heading->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    auto* sub = new QLabel(subtitle, card);
    sub->setTextFormat(Qt::PlainText);
    sub->setFont(theme.font(TextStyle::bodySmall));
    sub->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    texts->addWidget(heading);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    // Last, because it needs the object name and looks up the radio button among the children.
    sectionsStyleCard(card, selected);
    return card;
}

// A captioned number field in seconds. accept decides which parsed numbers may be stored, store
// writes one into the step, and shown reads it back for syncing; store and shown have to use the
// same member. Text that does not parse or is not accepted leaves the step as it was: with accept
// asking for more than 0, deleting "30" character by character stores 3 and then keeps it when the
// field is empty.
QWidget* BatchSectionBuilder::numberField(const QString& key, const QString& label, int width, int value,
                                          std::function<bool(int)> accept,
                                          std::function<void(BatchEditorStep&, int)> store,
                                          std::function<int(const BatchEditorStep&)> shown)
{
    auto* box = new QWidget(_content);
    box->setFixedWidth(width);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(caption(label, box));
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* line = new QLineEdit(box);
    line->setObjectName(key);
    line->setAccessibleName(label);
    // Merely a hint for on-screen keyboards; other characters can still be typed, and the parser
    // below sorts them out.
    line->setInputMethodHints(Qt::ImhDigitsOnly);
    styleInput(line);
    if (_link)
        _link.inlineFields().bind(key, line, QString::number(value));
    row->addWidget(line, 1);
    auto* suffix = new QLabel(QStringLiteral("sec"), box);
    suffix->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(AppColors::current().muted)));
    row->addWidget(suffix);
    column->addLayout(row);
    // The builder is a local of the function that makes the tab content and is gone by the time
    // anything is typed, so the callback carries a copy rather than this.
    const BatchSectionBuilder self = *this;
    QObject::connect(line, &QLineEdit::textEdited, line, [self, accept, store](const QString& text) {
        const std::optional<int> number = parseStepWholeNumber(text);
        if (!number || !accept(*number))
            return;
        // The change refers to locals of this handler, so editStep() has to run it before
        // returning and must not keep it.
        self.edit([&](BatchEditorStep& step) { store(step, *number); });
    });
    BatchStepEditorLink link = _link;
    // Looks the field up by its key instead of holding the widget, so the link is the one thing to
    // check.
    _content->addSyncer([link, key, shown](const BatchEditorStep& step) {
        if (link)
            link.inlineFields().sync(key, QString::number(shown(step)));
    });
    return box;
}

// ---- error policy -------------------------------------------------------------------------

QWidget* BatchSectionBuilder::buildErrorPolicySection()
{
    const AppLocalizations& l = textsOf(_link.state());
    auto* body = new QWidget(_content);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The first string is the value stored in the step and compared with it, so it must stay
    // untranslated; the other two are for display. A policy not listed here leaves all three cards
    // unselected.
    const std::pair<QString, std::pair<QString, QString>> choices[] = {
        { QStringLiteral("stop"), { l.batchStopBatch(), l.batchStopBatchSubtitle() } },
        { QStringLiteral("skip"), { l.batchSkipStep(), l.batchSkipStepSubtitle() } },
        { QStringLiteral("retry"), { l.batchRetry(), l.batchRetrySubtitle() } },
    };
    const BatchSectionBuilder self = *this;
    QList<QPointer<QFrame>> cards;
    for (const auto& choice : choices) {
        // Plain names for the lambdas below: clang-15 cannot capture a structured binding.
        const QString& value = choice.first;
        const auto& texts = choice.second;
        auto* card = static_cast<QFrame*>(errorCard(
            QStringLiteral("batchErrorPolicy_") + value,
            [self, value] { self.edit([value](BatchEditorStep& step) { step.errorPolicy = value; }); },
            _step.errorPolicy == value, texts.second, texts.first));
        // Kept on the card so that the syncer can tell which policy it stands for.
        card->setProperty("policy", value);
        layout->addWidget(card);
        cards.append(card);
    }
    // The retry rows: plain fields that keep what is typed.
    auto* retry = new QWidget(body);
    retry->setObjectName(QStringLiteral("batchRetryRows"));
    auto* retryLayout = new QVBoxLayout(retry);
    retryLayout->setContentsMargins(0, 6, 0, 0);
    retryLayout->setSpacing(8);
    retryLayout->addWidget(textRow(
        l.batchRetryCount(),
        [self](const QString& text) {
            const std::optional<int> number = parseStepWholeNumber(text);
            // Zero is a valid number of retries, and of seconds in the row below; negative or
            // unreadable text leaves the step's last value in place.
            if (number && *number >= 0)
                self.edit([&](BatchEditorStep& step) { step.retryCount = *number; });
        },
        QString::number(_step.retryCount)));
    retryLayout->addWidget(textRow(
        l.batchRetryDelaySec(),
        [self](const QString& text) {
            const std::optional<int> number = parseStepWholeNumber(text);
            if (number && *number >= 0)
                self.edit([&](BatchEditorStep& step) { step.retryDelaySec = *number; });
        },
        QString::number(_step.retryDelaySec)));
    retry->setVisible(_step.errorPolicy == QStringLiteral("retry"));
    layout->addWidget(retry);
    // Checked at build time alone. That is enough because the step's type is part of the content
    // key, so another operation builds the tab again.
    if (_step.type == BatchStepType::rmdirs) {
        auto* leave = new QCheckBox(noMnemonic(l.batchLeaveRootDirectory()), body);
        leave->setObjectName(QStringLiteral("batchLeaveRoot"));
        leave->setChecked(_step.leaveRoot);
        QObject::connect(leave, &QCheckBox::toggled, leave, [self](bool checked) {
            self.edit([checked](BatchEditorStep& step) { step.leaveRoot = checked; });
        });
        auto* row = new QHBoxLayout();
        row->setContentsMargins(148, 8, 0, 0);
        row->addWidget(leave);
        row->addStretch(1);
        layout->addLayout(row);
        _content->addSyncer([leave = QPointer<QCheckBox>(leave)](const BatchEditorStep& step) {
            if (leave && leave->isChecked() != step.leaveRoot) {
                // toggled also fires when code sets the box, unlike textEdited; without the
                // blocker, following the state would write an edit back to it.
                const QSignalBlocker quiet(leave.data());
                leave->setChecked(step.leaveRoot);
            }
        });
    }
    // Selecting a policy only changes the step. This is what moves the mark to the new card and
    // shows or hides the retry rows.
    _content->addSyncer([cards, retry = QPointer<QWidget>(retry)](const BatchEditorStep& step) {
        for (const QPointer<QFrame>& card : cards)
            if (card)
                sectionsStyleCard(card, card->property("policy").toString() == step.errorPolicy);
        if (retry)
            retry->setVisible(step.errorPolicy == QStringLiteral("retry"));
    });
    // The title is not drawn, but section() still uses it as the accessible name.
    return section(body, l.batchErrorPolicySection(), false);
}

// ---- output -------------------------------------------------------------------------------

QWidget* BatchSectionBuilder::buildOutputSection()
{
    const AppLocalizations& l = textsOf(_link.state());
    const AppTheme& theme = AppTheme::current();
    const QColor muted = AppColors::of(theme).muted;
    auto* body = new QWidget(_content);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QList<OutputVarInfo> outputs = outputVarsByType(_step.type);
    auto mutedLabel = [&](const QString& text, const QString& name) {
        auto* label = new QLabel(text, body);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(theme.font(TextStyle::bodySmall));
        label->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(muted)));
        return label;
    };
    // An operation without outputs gets just the note, in the same kind of box.
    if (outputs.isEmpty()) {
        layout->addWidget(mutedLabel(l.batchNoOutputVars(), QStringLiteral("batchNoOutputVars")));
        return section(body, l.batchOutputVariables());
    }
    layout->addWidget(mutedLabel(l.batchOutputVarsDescription(QStringLiteral("{{") + _step.id + QStringLiteral(".variable}}")),
                                 QStringLiteral("batchOutputVarsDescription")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    QColor tint = theme.color(ColorRole::primary);
    tint.setAlphaF(0.12);
    for (const OutputVarInfo& output : outputs) {
        auto* card = new QFrame(body);
        card->setObjectName(QStringLiteral("batchOutputCard"));
        card->setStyleSheet(QStringLiteral("QFrame#batchOutputCard{background:%1;border:1px solid %2;border-radius:8px;}"
                                           "QFrame#batchOutputCard QLabel{border:none;background:transparent;}")
                                .arg(colourCss(sectionsFillColour()), colourCss(sectionsBorderColour())));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(4);
        auto* first = new QHBoxLayout();
        first->setSpacing(8);
        // The text is the reference as it is written in a field: for step s1 and a variable named
        // files it reads {{s1.files}}. It can be selected with the mouse for copying.
        auto* chip = new QLabel(QStringLiteral("{{") + _step.id + u'.' + output.name + QStringLiteral("}}"), card);
        chip->setObjectName(QStringLiteral("batchOutputChip"));
        chip->setTextFormat(Qt::PlainText);
        QFont chipFont = mono;
        chipFont.setWeight(QFont::DemiBold);
        chip->setFont(chipFont);
        // The card's sheet clears the background of the labels in it. A widget's own sheet takes
        // precedence over that of an ancestor, so the tint has to be set on the chip itself.
        chip->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:4px;padding:2px 6px;}")
                                .arg(colourCss(tint), colourCss(theme.textColor(ColorRole::primary))));
        chip->setTextInteractionFlags(Qt::TextSelectableByMouse);
        first->addWidget(chip);
        auto* description = new QLabel(output.description, card);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        first->addWidget(description, 1);
        column->addLayout(first);
        auto* second = new QHBoxLayout();
        second->setSpacing(16);
        auto* format = new QLabel(QStringLiteral("Format: ") + output.format, card);
        format->setTextFormat(Qt::PlainText);
        format->setFont(theme.font(TextStyle::bodySmall));
        format->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(muted)));
        second->addWidget(format);
        auto* example = new QLabel(card);
        example->setObjectName(QStringLiteral("batchOutputExample"));
        example->setTextFormat(Qt::PlainText);
        example->setFont(mono);
        example->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(muted)));
        example->setMinimumWidth(0);
        // With this policy the label's text does not count towards the width of the card, so a
        // long example cannot push the editor wider.
        example->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString exampleText = QStringLiteral("Example: ") + output.example;
        // Shortened once, to 420 pixels, and not again on resize; the tooltip holds the full text.
        // The font has to be set before this, as the measuring uses it.
        example->setText(example->fontMetrics().elidedText(exampleText, Qt::ElideRight, 420));
        example->setToolTip(exampleText);
        second->addWidget(example, 1);
        column->addLayout(second);
        layout->addWidget(card);
    }
    return section(body, l.batchOutputVariables());
}

// ---- shell and sleep ----------------------------------------------------------------------

QWidget* BatchSectionBuilder::buildShellCommandSection()
{
    auto* body = new QWidget(_content);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const BatchSectionBuilder self = *this;
    BatchStepEditorLink link = _link;

    const QString commandKey = QStringLiteral("shell-cmd-") + _step.id;
    layout->addWidget(caption(QStringLiteral("Command"), body));
    auto* command = new QPlainTextEdit(body);
    command->setObjectName(commandKey);
    command->setAccessibleName(QStringLiteral("Command"));
    command->setPlaceholderText(QStringLiteral("e.g., echo \"hello\" or /path/to/script.sh"));
    // Tab leaves the field, as in the single-line ones, instead of typing a tab character.
    command->setTabChangesFocus(true);
    styleInput(command);
    const int line = command->fontMetrics().lineSpacing();
    // Room for three lines: a line spacing of 16 gives 3 * 16 + 20 = 68 pixels. It follows
    // styleInput(), whose minimum height would otherwise replace this one.
    command->setFixedHeight(3 * line + 20);
    if (_link)
        _link.inlineFields().bind(commandKey, command, _step.shellCommand);
    // QPlainTextEdit has no signal for typing alone, and textChanged also reports text set by
    // code. Connecting after the binding keeps the starting value from being taken for an edit.
    QObject::connect(command, &QPlainTextEdit::textChanged, command, [self, command] {
        const QString text = command->toPlainText();
        self.edit([&](BatchEditorStep& step) { step.shellCommand = text; });
    });
    layout->addWidget(command);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* dirColumn = new QVBoxLayout();
    dirColumn->setSpacing(2);
    const QString dirKey = QStringLiteral("shell-dir-") + _step.id;
    dirColumn->addWidget(caption(QStringLiteral("Working Directory"), body));
    auto* dir = new QLineEdit(body);
    dir->setObjectName(dirKey);
    dir->setAccessibleName(QStringLiteral("Working Directory"));
    dir->setPlaceholderText(QStringLiteral("Optional"));
    styleInput(dir);
    if (_link)
        _link.inlineFields().bind(dirKey, dir, _step.shellWorkingDir);
    QObject::connect(dir, &QLineEdit::textEdited, dir, [self](const QString& text) {
        self.edit([&](BatchEditorStep& step) { step.shellWorkingDir = text; });
    });
    dirColumn->addWidget(dir);
    row->addLayout(dirColumn, 1);
    // Aligned at the bottom so that its input lines up with the directory field. A timeout of 0 or
    // less is not stored.
    row->addWidget(numberField(
                       QStringLiteral("shell-timeout-") + _step.id, QStringLiteral("Timeout"), 140, _step.shellTimeout,
                       [](int value) { return value > 0; },
                       [](BatchEditorStep& step, int value) { step.shellTimeout = value; },
                       [](const BatchEditorStep& step) { return step.shellTimeout; }),
                   0, Qt::AlignBottom);
    layout->addLayout(row);
    _content->addSyncer([link, commandKey, dirKey](const BatchEditorStep& step) {
        if (!link)
            return;
        // The keys must match those given to bind() above, or the fields stop following the step.
        link.inlineFields().sync(commandKey, step.shellCommand);
        link.inlineFields().sync(dirKey, step.shellWorkingDir);
    });
    return body;
}

// Returns bare rows like the shell section. Storing, rejecting values below 1 and syncing are left
// to numberField().
QWidget* BatchSectionBuilder::buildSleepSection()
{
    const AppLocalizations& l = textsOf(_link.state());
    auto* body = new QWidget(_content);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(numberField(
        QStringLiteral("sleep-sec-") + _step.id, l.batchDurationSeconds(), 200, _step.sleepSeconds,
        [](int value) { return value > 0; }, [](BatchEditorStep& step, int value) { step.sleepSeconds = value; },
        [](const BatchEditorStep& step) { return step.sleepSeconds; }));
    layout->addStretch(1);
    return body;
}

} // namespace cirrodesk
