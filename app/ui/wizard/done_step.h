#pragma once

// The wizard's last step: what the task achieved and the next things to do,
// each a card that closes the wizard and, where it leads somewhere, opens it
// after the next frame. Also the summary views the review steps share.

#include "ui/components/app_icons.h"
#include "ui/components/card_button.h"
#include "wizard/wizard_state.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace cirrodesk {

class WizardController;

// One next-action card of the done step.
class WizardDoneActionCard : public CardButton {
    Q_OBJECT
public:
    WizardDoneActionCard(AppIcon icon, const QString& title, const QString& subtitle,
                         std::function<void()> onTap, QWidget* parent = nullptr);
    QString title() const { return _title; }
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
};

class DoneStep : public QWidget {
    Q_OBJECT
public:
    // closeWizard closes the dialog; context is the window the hand-offs open in.
    DoneStep(WizardController& controller, std::function<void()> closeWizard, QPointer<QWidget> context,
             QWidget* parent = nullptr);
    QList<WizardDoneActionCard*> actionCards() const;
};

// A two-column label / value table; valueColors colours the values of some rows.
class WizardSummaryTable : public QWidget {
    Q_OBJECT
public:
    explicit WizardSummaryTable(const QList<QPair<QString, QString>>& rows, const QHash<int, QColor>& valueColors = {},
                                QWidget* parent = nullptr);
};

// A label above its value.
class WizardSummaryField : public QWidget {
    Q_OBJECT
public:
    WizardSummaryField(const QString& label, const QString& value, QWidget* parent = nullptr);
};

// A path in a pill.
class WizardSummaryChip : public QWidget {
    Q_OBJECT
public:
    explicit WizardSummaryChip(const QString& text, QWidget* parent = nullptr);
};

} // namespace cirrodesk
