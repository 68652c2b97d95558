#pragma once

// The input row of one cron field and the tidying of its text.

#include <QString>
#include <QValidator>

class QLineEdit;
class QWidget;

namespace cirrodesk {

// Lets through only edits that keep a field within its syntax and bounds
// (digits, ",", "-" and "/"; starts and ends between min and max; steps of at
// least 1). An edit it refuses leaves the field as it was. Incomplete items
// pass so that the user can keep typing.
class CustomRangeFormatter : public QValidator {
    Q_OBJECT
public:
    CustomRangeFormatter(int min, int max, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    int _min;
    int _max;
};

// One labelled row for a cron field: the label and ":" in a fixed-width
// column, the compact field (read-only when asked; otherwise it gets the
// validator) and, when showRange, the hint "( min to max )". The row takes
// the field as a child.
QWidget* buildNumberInputField(const QString& label, QLineEdit* field, int min, int max, bool readonly = false,
                               bool showRange = true, QWidget* parent = nullptr);

// Tidies the field's text (blanks around items and empty items go); when that
// changes it, sets the tidied text with the cursor at its end. Returns the
// tidied text.
QString tidyScheduleController(QLineEdit* field);

} // namespace cirrodesk
