/*
 * Holds the option controls shared by wizard steps, the filter page for sync and backup jobs, and
 * the review page for a comparison. The filter page fills its fields from the state when built,
 * then sends each text change to the controller's setJob as a change with one field; it does not
 * listen for changes coming back. The comparison page only displays the state it finds at
 * construction. The toggle and the chip know nothing of the wizard and report through the callback
 * they are given.
 */
#include "ui/wizard/operation_options_steps.h"

#include "ui/components/app_icons.h"
#include "ui/wizard/done_step.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
namespace cirrodesk {

namespace {

// Makes a styled single-line field whose object name is the key. With digitsOnly, a handler strips
// everything but 0 to 9 after each edit, so the caller does not need a validator.
QLineEdit* optionsField(const QString& key, const QString& value, const QString& hint, bool digitsOnly, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(key);
    field->setPlaceholderText(hint);
    field->setFont(WizardTheme::mono(13));
    field->setMinimumHeight(34);
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                        "padding: 0 8px; } QLineEdit:focus { border-color: %4; }")
                             .arg(WizardTheme::css(theme.text), WizardTheme::css(theme.surface),
                                  WizardTheme::css(theme.border), WizardTheme::css(theme.accent)));
    if (digitsOnly) {
        // Only a hint to on-screen keyboards; it does not restrict input, which is why the filter
        // below is needed as well.
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        // Other characters, typed or pasted, are dropped.
        QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
            QString digits;
            for (const QChar c : text) {
                // Compares with the plain digits on purpose: QChar::isDigit would also accept
                // digits of other scripts.
                if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    digits.append(c);
            }
            // The field is rewritten only when something was dropped, so ordinary typing keeps its
            // cursor and undo history. setText does not emit textEdited, so this handler does not
            // call itself.
            if (digits != text) {
                // setText moves the cursor to the end, so the place is worked out first. Typing
                // "a" after the 2 in "123" gives "12a3" with the cursor at 3; one character is
                // dropped, so it returns to 2, and max keeps the result from going below 0.
                const int cursor = field->cursorPosition() - int(text.size() - digits.size());
                field->setText(digits);
                field->setCursorPosition(std::max(0, cursor));
            }
        });
    }
    return field;
}

QString optionsTaskName(const AppLocalizations& l, const WizardState& state)
{
    // Backup has its own name; every other task reaching this page is called sync.
    return state.task == WizardTask::backup ? l.wizardTaskBackup() : l.wizardTaskSync();
}

// Gives the number as text, or an empty string when the key is missing or its value is not stored
// as an integer. A value of 4 becomes "4", while 4.0 or "4" in quotes gives an empty string.
QString optionsConfigNumber(const nlohmann::ordered_json& config, const char* key)
{
    const auto it = config.find(key);
    return it != config.end() && it->is_number_integer() ? QString::number(it->get<qint64>()) : QString();
}

} // namespace

// ---- Shared option views --------------------------------------------------------

WizardOptionToggle::WizardOptionToggle(const QString& title, const std::optional<QString>& subtitle, bool value,
                                       std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    // A general name shared by all toggles; a page that has to find one particular toggle sets its
    // own name afterwards, as the mount options do.
    setObjectName(QStringLiteral("wizardOptionToggle"));
    const WizardTheme theme = WizardTheme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wizardTextLabel(title, WizardTheme::mono(13, 700), theme.text, this));
    if (subtitle)
        texts->addWidget(wizardTextLabel(*subtitle, WizardTheme::mono(11), theme.textMuted, this));
    row->addLayout(texts, 1);
    _switch = new QCheckBox(this);
    _switch->setAccessibleName(title);
    // Set before the signal is connected, so the starting value is not reported to onChanged as if
    // the user had chosen it.
    _switch->setChecked(value);
    // Without a callback the switch only shows a value, so it is disabled. This has to be read
    // before the callback is moved into the lambda below.
    _switch->setEnabled(bool(onChanged));
    _switch->setCursor(Qt::PointingHandCursor);
    _switch->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 34px; height: 18px; border-radius: 9px; "
                                          "background: %1; } QCheckBox::indicator:checked { background: %2; }")
                               .arg(WizardTheme::css(theme.border), WizardTheme::css(theme.accent)));
    // toggled also fires when code calls setChecked. A page that sets the switch from its state
    // therefore blocks the checkbox's signals first, or the callback would run.
    if (onChanged)
        connect(_switch, &QCheckBox::toggled, this, [onChanged = std::move(onChanged)](bool on) { onChanged(on); });
    row->addWidget(_switch, 0, Qt::AlignVCenter);
}

// Draws the frame by hand, with the half pixel inset keeping the one pixel border sharp. The theme
// is read at each paint, so the frame picks up a new theme at its next repaint, while the labels
// and the switch keep the colours they were built with.
void WizardOptionToggle::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

WizardSegmentChip::WizardSegmentChip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QPushButton(label, parent)
{
    setObjectName(QStringLiteral("wizardSegmentChip"));
    const WizardTheme theme = WizardTheme::current();
    setCursor(Qt::PointingHandCursor);
    // The weight and colours follow the selected argument once, at construction. A click reports
    // through onTap and does not restyle the chip itself.
    setFont(WizardTheme::mono(13, selected ? 700 : 500));
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                 "padding: 6px 14px; }")
                      .arg(WizardTheme::css(selected ? theme.accent : theme.text),
                           WizardTheme::css(selected ? theme.accentSoft : theme.surface),
                           WizardTheme::css(selected ? theme.accent : theme.border)));
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        // Calling an empty std::function throws, so a chip built without a callback simply ignores
        // the click.
        if (onTap)
            onTap();
    });
}

// ---- Options step -----------------------------------------------------------------

OperationOptionsStep::OperationOptionsStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
{
    // The fields are filled from the state here and there is no refresh, so edits flow one way,
    // from the fields to the controller.
    setObjectName(QStringLiteral("wizardOperationOptionsStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardOperationOptionsContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardConfigureOptions(), WizardTheme::mono(22, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardConfigureOptionsSub(optionsTaskName(l, state)), WizardTheme::mono(13),
                                   theme.textMuted, content));

    // The recommended numbers are read from the job configuration built from the state, not from a
    // second list kept here that could drift apart from it. It is built once, so typing in the
    // filters below does not alter the banner.
    const nlohmann::ordered_json config = buildJobConfig(state);
    column->addWidget(new WizardRecommendedDefaultsBanner(
        { { l.batchTransfers(), optionsConfigNumber(config, "transfers") },
          { l.batchCheckers(), optionsConfigNumber(config, "checkers") },
          { l.wizardRetries(), optionsConfigNumber(config, "retries") } },
        content));
    column->addWidget(new WizardSectionLabel(l.wizardFilteringSettings(), content));

    // Shared by the three field handlers, each of which returns early once the controller is gone.
    QPointer<WizardController> owner(&controller);
    column->addWidget(wizardTextLabel(l.wizardMaxSize(), WizardTheme::mono(13), theme.text, content));
    auto* sizeRow = new QHBoxLayout;
    // Kept as text and not converted to a number, so an empty field can stand for no entry. The
    // unit is a separate label beside the field and not part of the stored value.
    _maxSize = optionsField(QStringLiteral("wizardMaxSizeField"), state.maxSize, l.wizardMaxSizeHint(), true, content);
    _maxSize->setFixedWidth(160);
    _maxSize->setAccessibleName(l.wizardMaxSize());
    sizeRow->addWidget(_maxSize);
    sizeRow->addWidget(wizardTextLabel(QStringLiteral("MB"), WizardTheme::mono(13), theme.textMuted, content));
    sizeRow->addStretch(1);
    column->addLayout(sizeRow);
    // textChanged reports setText as well as typing, and the digit filter corrects the field
    // through setText. With textEdited that correction would go unreported.
    connect(_maxSize, &QLineEdit::textChanged, this, [owner](const QString& text) {
        if (!owner)
            return;
        WizardJobChange change;
        change.maxSize = text;
        owner->setJob(change);
    });

    column->addWidget(wizardTextLabel(l.wizardMaxAge(), WizardTheme::mono(13), theme.text, content));
    // Digits only is off because the unit letters matter: the filter would turn "2y30d12h" into
    // "23012". The text is passed on as typed, without a check on this page.
    _maxAge = optionsField(QStringLiteral("wizardMaxAgeField"), state.maxAge, QStringLiteral("e.g. 2y30d12h"), false,
                           content);
    _maxAge->setAccessibleName(l.wizardMaxAge());
    column->addWidget(_maxAge);
    column->addWidget(wizardTextLabel(l.wizardMaxAgeHint(), WizardTheme::mono(11), theme.textMuted, content));
    connect(_maxAge, &QLineEdit::textChanged, this, [owner](const QString& text) {
        if (!owner)
            return;
        WizardJobChange change;
        change.maxAge = text;
        owner->setJob(change);
    });

    column->addWidget(wizardTextLabel(l.wizardMaxDepth(), WizardTheme::mono(13), theme.text, content));
    // A plain count without a unit, so it uses the same digit filter as the size field.
    _maxDepth = optionsField(QStringLiteral("wizardMaxDepthField"), state.maxDepth, QStringLiteral("e.g. 5"), true,
                             content);
    _maxDepth->setFixedWidth(160);
    _maxDepth->setAccessibleName(l.wizardMaxDepth());
    column->addWidget(_maxDepth);
    connect(_maxDepth, &QLineEdit::textChanged, this, [owner](const QString& text) {
        if (!owner)
            return;
        WizardJobChange change;
        change.maxDepth = text;
        owner->setJob(change);
    });
    column->addStretch(1);
}

// ---- Compare review -------------------------------------------------------------

CompareReviewStep::CompareReviewStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
{
    // Shows the two sides as they are when the page is built; it has no input fields and connects
    // to nothing.
    setObjectName(QStringLiteral("wizardCompareReviewStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardCompareReviewContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardCompareReview(), WizardTheme::mono(22, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardCompareReviewSub(), WizardTheme::mono(13), theme.textMuted, content));
    // makeFsString returns a pair, of which only the first part is shown. Each string is built
    // once and used in both the chip and the table, so the two cannot disagree.
    const QString source = makeFsString(state.srcRemote, state.srcPath).first;
    const QString destination = makeFsString(state.dstRemote, state.dstPath).first;

    auto* box = new QWidget(content);
    box->setObjectName(QStringLiteral("wizardCompareReviewBox"));
    // Tied to the box's object name, so the frame is not drawn again around every child widget.
    box->setStyleSheet(QStringLiteral("#wizardCompareReviewBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 14, 16, 14);
    boxColumn->setSpacing(12);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    chips->addWidget(new WizardSummaryChip(source, box), 1);
    chips->addWidget(wizardTextLabel(QStringLiteral("\u21C4"), WizardTheme::mono(18, 700), theme.accent, box));
    chips->addWidget(new WizardSummaryChip(destination, box), 1);
    boxColumn->addLayout(chips);
    boxColumn->addWidget(new WizardSummaryTable({ { l.source(), source }, { l.destination(), destination } }, {}, box));
    column->addWidget(box);
    column->addStretch(1);
}

} // namespace cirrodesk
