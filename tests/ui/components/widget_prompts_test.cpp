// Core's prompts as the interface shows them: the missing-log-folder alert of
// the log location appears over a shown view only, with the catalogue's text.
#include "ui/components/widget_prompts.h"

#include "settings/log_location.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Collects the dialogs that prompts open. They are shown as well as recorded, so their labels can
// be inspected while the test keeps running.
class WidgetPromptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetPrompts::install();
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
    }
    void TearDown() override
    {
        DialogPresenter::present = savedPresent;
        // Removes the prompts installed by SetUp, so tests that follow start without a user
        // interface behind them.
        UserPrompts::install(nullptr);
        // A dialog that has already been destroyed leaves a null QPointer, and deleting null does
        // nothing, so no dialog is freed twice.
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
    }

    static bool showsText(QDialog* dialog, const QString& text)
    {
        // Searches the labels at any depth, and the text has to match in full.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text() == text)
                return true;
        }
        return false;
    }

    std::function<void(QDialog*)> savedPresent;
    QList<QPointer<QDialog>> presented;
};

TEST_F(WidgetPromptsTest, AMissingLogFolderIsExplainedOverAShownViewOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A path inside a fresh temporary folder, where nothing creates it.
    const QString missing = root.path() + QStringLiteral("/no-such-folder");

    // Not shown at any point, so the missing folder must not raise an alert over it.
    QWidget hidden;
    revealLogLocation(&hidden, missing, QStringLiteral("rclone.log"));
    EXPECT_TRUE(presented.isEmpty());

    QWidget view;
    view.resize(400, 300);
    view.show();
    revealLogLocation(&view, missing, QStringLiteral("rclone.log"));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(showsText(presented.first(), textsOf(&view).logFolderMissing(missing)));
}

} // namespace
