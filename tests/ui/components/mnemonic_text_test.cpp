// Catalogue texts with an "&" on widgets that read mnemonics: the German copy
// confirmation's check box shows "Drag & Drop bestätigen" whole, and Alt with
// the letter after the "&" does not tick it behind the user's back.
#include "ui/components/mnemonic_text.h"
#include "ui/explorer/explorer_action_dialogs.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "rc/file_item.h"
#include "settings/settings_controller.h"

#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/temp_environment.h"

#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;

TEST(MnemonicTextTest, TheGermanDropConfirmationShowsItsAmpersandAndTakesNoShortcutFromIt)
{
    test::TempEnvironment environment;
    SettingsController::resetForTests();
    awaitTask(SettingsController::instance().loadSettings());
    struct English {
        ~English()
        {
            LocalizationScope::instance().applyUiLanguage(int(UILanguage::english));
            SettingsController::resetForTests();
        }
    } restore;
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    const QString caption = textsOf().settingsConfirmDragAndDrop();
    ASSERT_EQ(caption, QStringLiteral("Drag & Drop bestätigen"));
    ASSERT_TRUE(SettingsController::instance().state().confirmDragAndDrop());

    QWidget page;
    page.resize(900, 700);
    page.show();
    test::DialogRecorder recorder;
    FileItem item;
    item.name = QStringLiteral("a.txt");
    item.path = QStringLiteral("a.txt");
    item.size = 3;
    runDetached(showDropConfirmDialog(&page, { item }, false, QStringLiteral("mem")), QStringLiteral("test"));
    QDialog* dialog = recorder.last<QDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("dropConfirmSetting"));
    ASSERT_NE(box, nullptr);
    // What the box draws: every "&&" becomes one "&"; a lone "&" would vanish
    // and underline the next letter.
    EXPECT_EQ(box->text().replace(QStringLiteral("&&"), QStringLiteral("&")), caption);
    EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty());
    ASSERT_TRUE(box->isChecked());
    QTest::keyClick(dialog, Qt::Key_D, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(SettingsController::instance().state().confirmDragAndDrop());

    EXPECT_EQ(noMnemonic(QStringLiteral("Copy & sync && more")), QStringLiteral("Copy && sync &&&& more"));
}
