#pragma once

// The wizard's first step: a greeting and the six tasks as cards in two rows
// of three; five cards carry a chip that opens the task's demonstration.

#include "ui/components/app_icons.h"
#include "ui/components/card_button.h"
#include "wizard/wizard_state.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace cirrodesk {

class WizardController;

class WizardTaskCard : public CardButton {
    Q_OBJECT
public:
    WizardTaskCard(AppIcon icon, const QColor& colour, const QString& title, const QString& subtitle,
                   bool selected, std::function<void()> onTap, std::function<void()> onDemo,
                   QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    QWidget* demoChip() const { return _chip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected;
    QWidget* _chip = nullptr;
};

class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeStep(WizardController& controller, QWidget* parent = nullptr);
    WizardTaskCard* card(WizardTask task) const;

private:
    void rebuildCards();

    WizardController& _controller;
    QWidget* _cards = nullptr;
    std::optional<WizardTask> _shownTask;
};

} // namespace cirrodesk
