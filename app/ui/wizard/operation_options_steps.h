#pragma once

// The steps between choosing the paths and acting on them: the backup and
// sync options (the fixed transfer settings and three optional filters) and
// the compare task's review of the two paths before the compare opens. Also
// the small option views other steps share: the switch card and the segment
// chip.

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace cirrodesk {

class WizardController;

// A titled card with a switch at its right; without onChanged the switch is
// disabled.
class WizardOptionToggle : public QWidget {
    Q_OBJECT
public:
    WizardOptionToggle(const QString& title, const std::optional<QString>& subtitle, bool value,
                       std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    QCheckBox* toggle() const { return _switch; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* _switch = nullptr;
};

// One choice of a segmented selector.
class WizardSegmentChip : public QPushButton {
    Q_OBJECT
public:
    WizardSegmentChip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
};

class OperationOptionsStep : public QWidget {
    Q_OBJECT
public:
    explicit OperationOptionsStep(WizardController& controller, QWidget* parent = nullptr);
    QLineEdit* maxSizeField() const { return _maxSize; }
    QLineEdit* maxAgeField() const { return _maxAge; }
    QLineEdit* maxDepthField() const { return _maxDepth; }

private:
    QLineEdit* _maxSize = nullptr;
    QLineEdit* _maxAge = nullptr;
    QLineEdit* _maxDepth = nullptr;
};

class CompareReviewStep : public QWidget {
    Q_OBJECT
public:
    explicit CompareReviewStep(WizardController& controller, QWidget* parent = nullptr);
};

} // namespace cirrodesk
