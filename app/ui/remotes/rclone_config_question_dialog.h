#pragma once

#include "remotes/config_question.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace cirrodesk {

// One question of rclone's configuration, answered by choosing an example,
// Yes or No, or typing. Password and sensitive answers are typed blind.
class RcloneConfigQuestionDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCustomValue = QStringLiteral("__cirrodesk_custom_value__");

    RcloneConfigQuestionDialog(ConfigQuestionFields question, std::optional<QString> previousError,
                               QWidget* parent = nullptr);

    // Shows the dialog (modal, not dismissed by Escape) through the dialog
    // presenter; the answer, or none when the user cancelled or closed it.
    static QCoro::Task<std::optional<QString>> ask(QPointer<QWidget> context, std::optional<QString> previousError,
                                                   ConfigQuestionFields question);

    // What Continue would answer now; none while nothing is chosen.
    std::optional<QString> answer() const;
    bool canSubmit() const;

    const ConfigQuestionFields& question() const { return _question; }
    QList<QRadioButton*> exampleOptions() const { return _examples; }
    QRadioButton* customOption() const { return _custom; }
    QRadioButton* yesOption() const { return _yes; }
    QRadioButton* noOption() const { return _no; }
    QLineEdit* answerField() const { return _field; }
    QLabel* hintLabel() const { return _hint; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    std::optional<QString> selectedValue() const;

    ConfigQuestionFields _question;
    QButtonGroup* _group = nullptr;
    QList<QRadioButton*> _examples;
    QRadioButton* _custom = nullptr;
    QRadioButton* _yes = nullptr;
    QRadioButton* _no = nullptr;
    QWidget* _customRow = nullptr;
    QLineEdit* _field = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _submit = nullptr;
    QPushButton* _cancel = nullptr;
};

} // namespace cirrodesk
