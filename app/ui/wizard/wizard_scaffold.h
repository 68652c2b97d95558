#pragma once

// The frame around the wizard's steps: the stepper header with the four
// phases, the current step's view and the footer with Back, Skip, the step
// counter and the primary button. All of it follows the controller's state.

#include "wizard/wizard_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class WizardController;

// What the wizard frame asks of the dialog around it.
struct WizardFrameActions {
    // Closes the dialog (the closing steps follow).
    std::function<void()> close;
    // Closes the dialog, then hands over to the compare or the explorer.
    std::function<void(WizardState state)> openCompare;
    std::function<void(WizardState state)> openBrowse;
    // The window the hand-offs open in.
    QPointer<QWidget> context;
};

enum class WizardPhaseState { completed, active, upcoming };

struct WizardPhaseColumn {
    WizardPhase phase;
    WizardPhaseState state;
    int dotCount = 0;
    // Index of the current step's dot in the active phase, else -1.
    int currentDot = -1;
};

class WizardStepperHeader : public QWidget {
    Q_OBJECT
public:
    WizardStepperHeader(WizardController& controller, std::function<void()> onClose, QWidget* parent = nullptr);
    // The four columns for the controller's state.
    static QList<WizardPhaseColumn> columns(const WizardController& controller);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WizardController& _controller;
    QToolButton* _close;
};

class WizardFooter : public QWidget {
    Q_OBJECT
public:
    WizardFooter(WizardController& controller, WizardFrameActions actions, QWidget* parent = nullptr);
    QPushButton* backButton() const { return _back; }
    QPushButton* skipButton() const { return _skip; }
    QPushButton* primaryButton() const { return _primary; }
    QLabel* counter() const { return _counter; }

private:
    void refresh();
    void onPrimary();

    WizardController& _controller;
    WizardFrameActions _actions;
    QPushButton* _back;
    QPushButton* _skip;
    QLabel* _counter;
    QPushButton* _primary;
};

class WizardScaffold : public QWidget {
    Q_OBJECT
public:
    WizardScaffold(WizardController& controller, WizardFrameActions actions, QWidget* parent = nullptr);
    WizardStepperHeader* header() const { return _header; }
    WizardFooter* footer() const { return _footer; }
    QWidget* body() const { return _body; }
    // The id of the step whose view is shown.
    QString shownStepId() const { return _shownStepId; }

private:
    void refreshBody();

    WizardController& _controller;
    WizardFrameActions _actions;
    WizardStepperHeader* _header;
    WizardFooter* _footer;
    QVBoxLayout* _bodyHolder;
    QWidget* _body = nullptr;
    QString _shownStepId;
};

// A step's body that scrolls: a transparent scroll area filling the step and
// the column its content is laid out in (object name contentName).
QVBoxLayout* wizardScrollingColumn(QWidget* step, const QString& contentName);

} // namespace cirrodesk
