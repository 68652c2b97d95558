// The question dialog: what starts selected, when Continue is allowed, what
// it answers, and that secret answers are typed blind.
#include "ui/remotes/rclone_config_question_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "support/dialog_recorder.h"
#include "support/text.h"
#include "ui/components/dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// nlohmann turns a braced list of pairs that start with a string into an object, so a test can
// write just the fields it cares about. Fields left out take whatever fromJson falls back to.
ConfigQuestionFields questionOf(json option)
{
    return ConfigQuestionFields::fromJson(option);
}

const json kExamples = json::array({ json { { "Value", "a" }, { "Help", "First" } },
                                     json { { "Value", "b" }, { "Help", "Second" } } });

TEST(RcloneConfigQuestionDialogTest, InitialChoiceAndAnswers)
{
    const AppLocalizations& texts = textsOf();
    struct Case {
        // An answer of nullopt means nothing is chosen, while an empty string is what an untouched
        // text field gives. The required free text shows the difference: it has an answer, the
        // empty string, and still cannot be submitted.
        const char* what;
        json option;
        int selectedExample; // -1: none
        bool customSelected;
        std::optional<QString> answer;
        bool canSubmit;
        QString hint;
    } cases[] = {
        { "default matches an example", { { "DefaultStr", "b" }, { "Examples", kExamples } }, 1, false, s("b"), true, {} },
        { "default matches none", { { "DefaultStr", "zz" }, { "Examples", kExamples } }, -1, true, s("zz"), true, {} },
        { "exclusive, default matches none",
          { { "DefaultStr", "zz" }, { "Examples", kExamples }, { "Exclusive", true } }, -1, false, std::nullopt, false,
          texts.rcloneConfigQuestionSelectAnOption() },
        { "empty default", { { "DefaultStr", "" }, { "Examples", kExamples } }, -1, false, std::nullopt, false,
          texts.rcloneConfigQuestionSelectAnOption() },
        { "bool starts unselected", { { "Type", "bool" }, { "DefaultStr", "true" } }, -1, false, std::nullopt, false,
          texts.rcloneConfigQuestionSelectAnOption() },
        { "required free text", { { "Required", true } }, -1, false, s(""), false, texts.thisFieldIsRequired() },
        { "optional free text", { { "DefaultStr", "x" } }, -1, false, s("x"), true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RcloneConfigQuestionDialog dialog(questionOf(c.option), std::nullopt);
        // A child widget counts as visible only once its window is shown, so the hint check below
        // depends on this.
        dialog.show();
        // An expected index of -1 equals no i, so every example must then be unchecked.
        for (int i = 0; i < dialog.exampleOptions().size(); ++i)
            EXPECT_EQ(dialog.exampleOptions()[i]->isChecked(), i == c.selectedExample);
        // A question need not have a custom entry, so the pointer is tested before it is asked; a
        // missing entry counts as not selected.
        EXPECT_EQ(dialog.customOption() && dialog.customOption()->isChecked(), c.customSelected);
        EXPECT_EQ(dialog.answer(), c.answer);
        EXPECT_EQ(dialog.submitButton()->isEnabled(), c.canSubmit);
        EXPECT_EQ(dialog.hintLabel()->isVisible(), !c.canSubmit);
        if (!c.canSubmit) {
            EXPECT_EQ(dialog.hintLabel()->text(), c.hint);
        }
    }
}

TEST(RcloneConfigQuestionDialogTest, ChoosingAndTypingChangeTheAnswer)
{
    // The empty default matches no example and does not select the custom entry either, so the
    // dialog starts with nothing chosen and the field hidden.
    RcloneConfigQuestionDialog examples(questionOf({ { "DefaultStr", "" }, { "Examples", kExamples } }), std::nullopt);
    examples.show();
    EXPECT_FALSE(examples.answerField()->isVisible()) << "the custom field shows only with its entry";
    examples.customOption()->click();
    EXPECT_TRUE(examples.answerField()->isVisible());
    QTest::keyClicks(examples.answerField(), s(" my value"));
    EXPECT_EQ(examples.answer(), s(" my value")) << "not trimmed";
    examples.exampleOptions()[0]->click();
    // The typed text no longer counts once an example is chosen; the answer is the example's
    // value, not its help text.
    EXPECT_EQ(examples.answer(), s("a"));

    RcloneConfigQuestionDialog yesNo(questionOf({ { "Type", "bool" } }), std::nullopt);
    yesNo.show();
    // A bool is answered with the text "false". Choosing no is a full answer, so it enables
    // Continue just as yes would.
    yesNo.noOption()->click();
    EXPECT_EQ(yesNo.answer(), s("false"));
    EXPECT_TRUE(yesNo.submitButton()->isEnabled());

    RcloneConfigQuestionDialog required(questionOf({ { "Required", true } }), std::nullopt);
    required.show();
    QTest::keyClicks(required.answerField(), s(" "));
    EXPECT_TRUE(required.submitButton()->isEnabled()) << "a blank is an answer";
}

TEST(RcloneConfigQuestionDialogTest, SecretsAreMaskedAndThePreviousErrorShows)
{
    // Each flag is set alone, which shows that either one is enough to mask the field.
    for (const char* flag : { "IsPassword", "Sensitive" }) {
        RcloneConfigQuestionDialog dialog(questionOf({ { flag, true } }), std::nullopt);
        EXPECT_EQ(dialog.answerField()->echoMode(), QLineEdit::Password) << flag;
        EXPECT_FALSE(dialog.findChild<QWidget*>(s("rcloneConfigQuestionPreviousError")));
    }
    // The default "tok" matches neither "a" nor "b", so the custom entry starts selected and the
    // secret is already in the field when the dialog opens.
    RcloneConfigQuestionDialog custom(
        questionOf({ { "Sensitive", true }, { "DefaultStr", "tok" }, { "Examples", kExamples } }), s("bad token"));
    EXPECT_EQ(custom.answerField()->echoMode(), QLineEdit::Password) << "the custom value of a secret too";
    QWidget* box = custom.findChild<QWidget*>(s("rcloneConfigQuestionPreviousError"));
    ASSERT_TRUE(box);
    QStringList labels;
    for (const QLabel* label : box->findChildren<QLabel*>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(s("bad token")));
    // An empty previous error is treated like none: the box is not created at all, rather than
    // shown without text.
    RcloneConfigQuestionDialog plain(questionOf({ { "DefaultStr", "x" } }), s(""));
    EXPECT_EQ(plain.answerField()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(plain.findChild<QWidget*>(s("rcloneConfigQuestionPreviousError")));
}

TEST(RcloneConfigQuestionDialogTest, AskAnswersOrCancels)
{
    test::DialogRecorder dialogs;
    for (const bool cancel : { false, true }) {
        // The wait below blocks the test until the dialog closes, so the dialog has to be answered
        // from this callback. A failing ASSERT leaves only the callback, not the test.
        dialogs.answer = [cancel](QDialog* dialog) {
            auto* question = qobject_cast<RcloneConfigQuestionDialog*>(dialog);
            ASSERT_TRUE(question);
            if (cancel) {
                question->cancelButton()->click();
            } else {
                question->exampleOptions()[1]->click();
                question->submitButton()->click();
            }
        };
        const std::optional<QString> answer = QCoro::waitFor(RcloneConfigQuestionDialog::ask(
            nullptr, std::nullopt, questionOf({ { "DefaultStr", "" }, { "Examples", kExamples } })));
        // The second example has the value "b". Cancelling gives no value, which a caller can tell
        // apart from an empty answer.
        EXPECT_EQ(answer, cancel ? std::nullopt : std::optional(s("b")));
    }
}

} // namespace
