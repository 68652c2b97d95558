#pragma once

#include <QWidget>

namespace cirrodesk {

// The sign-in dialog's step indicator: four round marks (account, shield,
// settings, sync) joined by short lines. The marks and lines before the
// current step and the current mark are highlighted; marks before the
// current step show a check mark.
class ICloudWizardStepMarks : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 4;

    explicit ICloudWizardStepMarks(QWidget* parent = nullptr);

    int current() const { return _current; }
    void setCurrent(int step);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _current = 0;
};

} // namespace cirrodesk
