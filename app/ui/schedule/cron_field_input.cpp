/*
 * Builds the labelled input row of a cron field, limits what can be typed into it and tidies its
 * text. buildNumberInputField puts the validator on editable fields; tidying is a separate step
 * for the caller, because validate never rewrites the input.
 */
#include "ui/schedule/cron_field_input.h"
#include "ui/components/mnemonic_text.h"

#include "jobs/cron_fields.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace cirrodesk {

namespace {
constexpr int kCronLabelWidth = 110;
constexpr int kCronFieldWidth = 120;
} // namespace

CustomRangeFormatter::CustomRangeFormatter(int min, int max, QObject* parent)
    : QValidator(parent)
    , _min(min)
    , _max(max)
{
}

QValidator::State CustomRangeFormatter::validate(QString& input, int&) const
{
    static const QRegularExpression characters(QStringLiteral("^[0-9,\\-\\/]*$"));
    if (!characters.match(input).hasMatch())
        return Invalid;
    // The answer is never Intermediate. QLineEdit holds back editingFinished and returnPressed for
    // input that is not Acceptable, so unfinished text that passes here still lets both through.
    return cronFieldEditAccepted(input, _min, _max) ? Acceptable : Invalid;
}

QWidget* buildNumberInputField(const QString& label, QLineEdit* field, int min, int max, bool readonly, bool showRange,
                               QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* caption = new QLabel(noMnemonic(label + QStringLiteral(":")), row);
    caption->setFixedWidth(kCronLabelWidth);
    layout->addWidget(caption);
    field->setParent(row);
    caption->setBuddy(field);
    field->setAccessibleName(noMnemonic(label));
    field->setFixedWidth(kCronFieldWidth);
    field->setReadOnly(readonly);
    if (!readonly)
        field->setValidator(new CustomRangeFormatter(min, max, field));
    caption->setBuddy(field);
    layout->addWidget(field);
    if (showRange) {
        auto* hint = new QLabel(textsOf(row).schedulingRange(min, max), row);
        hint->setObjectName(QStringLiteral("rangeHint"));
        layout->addWidget(hint);
    }
    layout->addStretch(1);
    return row;
}

QString tidyScheduleController(QLineEdit* field)
{
    const QString tidy = tidyScheduleField(field->text());
    // Text that is already tidy is not set again, which leaves the user's cursor where it is.
    if (tidy != field->text()) {
        field->setText(tidy);
        field->setCursorPosition(tidy.size());
    }
    return tidy;
}

} // namespace cirrodesk
