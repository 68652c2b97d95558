#pragma once

// One step mark of the job dialog: its position number in a small circle and
// its title. The current step stands out with an accent bar, a filled circle
// and a larger bold title; a step not yet visited shows a fainter title.

#include <QAbstractButton>

namespace cirrodesk {

class StepIndicator : public QAbstractButton {
    Q_OBJECT
public:
    StepIndicator(int number, const QString& title, QWidget* parent = nullptr);

    void setState(bool current, bool completed);
    bool isCurrent() const { return _current; }
    bool isCompleted() const { return _completed; }
    int number() const { return _number; }
    QString title() const { return _title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _number;
    QString _title;
    bool _current = false;
    bool _completed = false;
};

} // namespace cirrodesk
