/*
 * Shows one question of an rclone configuration as a dialog and returns the user's answer. The
 * question decides the form: a list of examples, perhaps with a custom value, a yes or no choice,
 * or a plain text field. Every change of a button or text runs refresh(), which asks canSubmit(),
 * which in turn asks answer(), so the button, the hint and the final result follow the same rule.
 * ask() creates the dialog, waits for it and hands back the answer, or none if the user cancelled.
 */
#include "ui/remotes/rclone_config_question_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/components/mnemonic_text.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QString questionDialogColourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(colour.name());
}

} // namespace

RcloneConfigQuestionDialog::RcloneConfigQuestionDialog(ConfigQuestionFields question,
                                                       std::optional<QString> previousError, QWidget* parent)
    : QDialog(parent)
    , _question(std::move(question))
{
    const AppLocalizations& texts = textsOf(parent);
    const AppColors colours = AppColors::current();
    setModal(true);
    setWindowTitle(texts.rcloneConfigQuestionTitle());
    setFixedWidth(480);

    auto* outer = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(texts.rcloneConfigQuestionTitle());
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("rcloneConfigQuestionCloseButton"));
    close->setAutoRaise(true);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(textsOf(this).close());
    close->setAccessibleName(textsOf(this).close());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(title, 1);
    header->addWidget(close);
    outer->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    // An error that is absent or empty shows no box. The error is set as plain text, so angle
    // brackets in it appear as they are.
    if (previousError && !previousError->isEmpty()) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("rcloneConfigQuestionPreviousError"));
        box->setStyleSheet(QStringLiteral("#rcloneConfigQuestionPreviousError { background: %1; border: 1px solid %2; "
                                          "border-radius: 6px; }")
                               .arg(colours.dangerBackground.name(QColor::HexArgb), colours.dangerBorder.name()));
        auto* boxLayout = new QHBoxLayout(box);
        auto* icon = new QLabel;
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(20, 20));
        boxLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts_ = new QVBoxLayout;
        auto* label = new QLabel(texts.rcloneConfigQuestionPreviousErrorLabel());
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setStyleSheet(questionDialogColourStyle(colours.danger));
        auto* error = new QLabel(*previousError);
        error->setWordWrap(true);
        error->setTextFormat(Qt::PlainText);
        error->setStyleSheet(questionDialogColourStyle(colours.danger));
        texts_->addWidget(label);
        texts_->addWidget(error);
        boxLayout->addLayout(texts_, 1);
        layout->addWidget(box);
    }

    auto* help = new QLabel(_question.help);
    help->setObjectName(QStringLiteral("rcloneConfigQuestionHelp"));
    help->setWordWrap(true);
    help->setTextFormat(Qt::PlainText);
    layout->addWidget(help);

    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    // Shared by the custom value and the plain text form. The field is filled and masked before
    // textChanged is connected, because refresh() needs the hint and the buttons, which are
    // created further down.
    const auto makeField = [this, &texts] {
        _field = new QLineEdit(_question.defaultStr);
        _field->setObjectName(QStringLiteral("rcloneConfigQuestionAnswerField"));
        _field->setAccessibleName(texts.rcloneConfigQuestionAnswerLabel());
        _field->setPlaceholderText(texts.rcloneConfigQuestionAnswerLabel());
        if (_question.masksInput())
            _field->setEchoMode(QLineEdit::Password);
        connect(_field, &QLineEdit::textChanged, this, &RcloneConfigQuestionDialog::refresh);
    };
    if (_question.hasExamples()) {
        int selected = -1;
        for (int i = 0; i < _question.examples->size(); ++i) {
            const RcloneConfigOptionExample& example = _question.examples->at(i);
            auto* radio = new QRadioButton(example.help.isEmpty() ? example.value : example.help);
            radio->setObjectName(QStringLiteral("rcloneConfigQuestionExampleOption_") + QString::number(i));
            radio->setToolTip(example.value);
            // Buttons are added in the order of the examples, so index i in _examples is also
            // index i in the question's list; selectedValue() depends on that.
            _group->addButton(radio);
            _examples.append(radio);
            layout->addWidget(radio);
            // The first match wins. With the values a, b, b and the default b, the second button
            // is chosen.
            if (selected < 0 && example.value == _question.defaultStr)
                selected = i;
        }
        // An exclusive question accepts only its examples, so no custom value is offered and
        // _field is not created in this branch.
        if (!_question.exclusive) {
            _custom = new QRadioButton(noMnemonic(texts.rcloneConfigQuestionCustomValueLabel()));
            _custom->setObjectName(QStringLiteral("rcloneConfigQuestionCustomValueOption"));
            _group->addButton(_custom);
            layout->addWidget(_custom);
            _customRow = new QWidget;
            auto* rowLayout = new QHBoxLayout(_customRow);
            rowLayout->setContentsMargins(24, 0, 0, 0);
            makeField();
            _field->setPlaceholderText(texts.rcloneConfigQuestionCustomValueLabel());
            _field->setAccessibleName(texts.rcloneConfigQuestionCustomValueLabel());
            rowLayout->addWidget(_field);
            layout->addWidget(_customRow);
        }
        // A default that matches no example counts as a custom value, and the field already holds
        // it. If there is no custom option, or the default is empty and unmatched, nothing is
        // checked and the user has to choose.
        if (selected >= 0)
            _examples[selected]->setChecked(true);
        else if (_custom && !_question.defaultStr.isEmpty())
            _custom->setChecked(true);
    } else if (_question.type == QStringLiteral("bool")) {
        // Neither button starts checked, so the user must pick one before continuing.
        _yes = new QRadioButton(noMnemonic(texts.rcloneConfigQuestionYes()));
        _yes->setObjectName(QStringLiteral("rcloneConfigQuestionYesOption"));
        _no = new QRadioButton(noMnemonic(texts.rcloneConfigQuestionNo()));
        _no->setObjectName(QStringLiteral("rcloneConfigQuestionNoOption"));
        _group->addButton(_yes);
        _group->addButton(_no);
        layout->addWidget(_yes);
        layout->addWidget(_no);
    } else {
        makeField();
        layout->addWidget(_field);
        _field->setFocus();
    }
    // Connected only after the first button was checked above: that change would otherwise call
    // refresh() before the hint and the submit button are made.
    connect(_group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) { refresh(); });

    _hint = new QLabel;
    _hint->setObjectName(QStringLiteral("rcloneConfigQuestionHint"));
    _hint->setStyleSheet(questionDialogColourStyle(colours.danger));
    QFont small = _hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _hint->setFont(small);
    layout->addWidget(_hint);
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(noMnemonic(texts.cancel()));
    _cancel->setObjectName(QStringLiteral("rcloneConfigQuestionCancelButton"));
    _submit = new QPushButton(noMnemonic(texts.continueMsg()));
    _submit->setObjectName(QStringLiteral("rcloneConfigQuestionSubmitButton"));
    _submit->setDefault(true);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, [this] {
        if (canSubmit())
            accept();
    });
    actions->addWidget(_cancel);
    actions->addWidget(_submit);
    outer->addLayout(actions);
    // Brings the custom row, the hint and the submit button into line with the starting choice,
    // which no signal has reported.
    refresh();
}

// Gives the value of the checked button, or none if nothing is checked. For the custom button it
// gives the marker kCustomValue, which answer() replaces with the typed text.
std::optional<QString> RcloneConfigQuestionDialog::selectedValue() const
{
    for (int i = 0; i < _examples.size(); ++i) {
        if (_examples[i]->isChecked())
            return _question.examples->at(i).value;
    }
    if (_custom && _custom->isChecked())
        return kCustomValue;
    if (_yes && _yes->isChecked())
        return QStringLiteral("true");
    if (_no && _no->isChecked())
        return QStringLiteral("false");
    return std::nullopt;
}

// None means that nothing was chosen, while an empty string is an answer that was left blank;
// canSubmit() and refresh() rely on the difference.
std::optional<QString> RcloneConfigQuestionDialog::answer() const
{
    if (_question.hasExamples()) {
        const std::optional<QString> value = selectedValue();
        if (!value)
            return std::nullopt;
        if (_custom && _custom->isChecked())
            return _field->text();
        return value;
    }
    if (_question.type == QStringLiteral("bool"))
        return selectedValue();
    // The plain text form always has an answer, even if it is empty.
    return _field->text();
}

// A question that is not required accepts an empty text but still needs a choice among buttons. A
// required one with an empty field has the answer "" and is refused.
bool RcloneConfigQuestionDialog::canSubmit() const
{
    const std::optional<QString> value = answer();
    return value && (!_question.required || !value->isEmpty());
}

void RcloneConfigQuestionDialog::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    // The row is only hidden, so text typed there is still present when the user returns to the
    // custom option.
    if (_customRow)
        _customRow->setVisible(_custom->isChecked());
    const bool submit = canSubmit();
    _submit->setEnabled(submit);
    _hint->setVisible(!submit);
    // An answer that exists but cannot be sent must be an empty one to a required question;
    // without any answer the user is asked to select an option.
    if (!submit)
        _hint->setText(answer() ? texts.thisFieldIsRequired() : texts.rcloneConfigQuestionSelectAnOption());
}

void RcloneConfigQuestionDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is the close button; Enter only answers when it can.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !canSubmit()) {
        // Accepting the event ends it here, so it reaches neither the default button handling of
        // QDialog nor a parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The arguments are taken by value because the coroutine may go on after its caller has returned.
QCoro::Task<std::optional<QString>> RcloneConfigQuestionDialog::ask(QPointer<QWidget> context,
                                                                    std::optional<QString> previousError,
                                                                    ConfigQuestionFields question)
{
    auto* dialog = new RcloneConfigQuestionDialog(std::move(question), std::move(previousError), context.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, so the answer is copied into a shared value while it
    // is still alive. Only accepted fills it; closing or cancelling leaves it empty, and the
    // caller gets none.
    auto answer = std::make_shared<std::optional<QString>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->answer(); });
    co_await presentAndWait(dialog);
    co_return *answer;
}

} // namespace cirrodesk
