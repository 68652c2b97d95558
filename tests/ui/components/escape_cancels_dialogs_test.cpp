// Escape in a dialog that has a Cancel button does what Cancel does: each
// dialog opened as the program opens it, over a real daemon, with the key
// sent to whatever has the keyboard focus.
#include "ui/folders/browse_folder_select_dialog.h"
#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/jobs/filter_preset_dialogs.h"
#include "ui/settings/settings_dialog.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "base/secure_storage.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/shell/main_page_hooks.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// What a chooser answered once its dialog ended.
struct Outcome {
    // Kept apart from chose, so that a dialog still waiting can be told from one that ended
    // without an answer.
    bool ended = false;
    bool chose = false;
};

// The coroutine goes on after its caller has returned, so it takes its arguments by value: the
// QPointer notices a deleted widget, and the shared outcome stays valid even if the test has
// stopped waiting. ended is set last, so whoever sees it true can rely on chose.
QCoro::Task<> chooseRemoteFolder(QPointer<QWidget> context, std::shared_ptr<Outcome> outcome)
{
    const std::optional<BrowsedEntry> entry = co_await BrowseRemoteFolderDialog::choose(context, {});
    outcome->chose = entry.has_value();
    outcome->ended = true;
}

QCoro::Task<> chooseFolder(QPointer<QWidget> context, std::shared_ptr<Outcome> outcome)
{
    const std::optional<QString> path = co_await BrowseFolderSelectDialog::choose(context, s("local"), s("a"));
    outcome->chose = path.has_value();
    outcome->ended = true;
}

QCoro::Task<> namePreset(QPointer<QWidget> context, std::shared_ptr<Outcome> outcome)
{
    const std::optional<QString> name = co_await FilterPresetDialogs::askPresetName(context);
    outcome->chose = name.has_value();
    outcome->ended = true;
}

class EscapeCancelsDialogsTest : public test::ApiDaemonTest {
protected:
    // The base fixture goes first, because the daemon it holds is used below. A failed assertion
    // leaves this method early; gtest then skips the test body but still runs TearDown, which
    // copes with a page that was never created.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        // Replaced before loadSettings, so a locale switch asked for during loading does nothing.
        SettingsController::switchLocale = [](const QLocale&) {};
        test::awaitTask(SettingsController::instance().loadSettings());
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        page = std::make_unique<QWidget>();
        page->resize(1000, 800);
        page->show();
        DialogPresenter::mainPage = [this] { return page.get(); };
        Global::appLocked().set(false);
        Global::uiReady().set(true);
        ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + s("/a/b")));
    }
    // Dialogs are closed while the page still exists, and mainPage stops handing out the page
    // before it is destroyed. The global instances are cleared here because they point at members
    // of this fixture, which die right after. The base fixture comes last.
    void TearDown() override
    {
        recorder.release();
        test::DialogRecorder::closeAll();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        page.reset();
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        test::ApiDaemonTest::TearDown();
    }

    // The visible dialog with that title.
    static QDialog* shownDialog(const QString& title)
    {
        // A QDialog is a top-level window even when it has a parent, so the ones opened on the
        // page are in this list too.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog && dialog->isVisible() && dialog->windowTitle() == title)
                return dialog;
        }
        return nullptr;
    }

    FetchRemoteList list;
    Providers providers;
    test::DialogRecorder recorder { test::DialogRecorder::Show::open };
    std::unique_ptr<QWidget> page;
    QStringList events;
};

TEST_F(EscapeCancelsDialogsTest, EscapeClosesEachDialogAsItsCancelButtonDoes)
{
    const AppLocalizations& l = textsOf();
    struct Case {
        QString title;
        // Opens the dialog as the program does; the outcome, when the opener
        // awaits an answer.
        std::function<std::shared_ptr<Outcome>(QWidget* page)> open;
    };
    const QList<Case> cases {
        { l.selectRemoteAndFolder(),
          [](QWidget* page) {
              auto outcome = std::make_shared<Outcome>();
              // Started without being awaited, so that the loop below can send the key while the
              // chooser is still waiting for its answer.
              runDetached(chooseRemoteFolder(page, outcome), s("test"));
              return outcome;
          } },
        { l.selectFolder(),
          [](QWidget* page) {
              auto outcome = std::make_shared<Outcome>();
              runDetached(chooseFolder(page, outcome), s("test"));
              return outcome;
          } },
        { l.saveFilterPreset(),
          [](QWidget* page) {
              auto outcome = std::make_shared<Outcome>();
              runDetached(namePreset(page, outcome), s("test"));
              return outcome;
          } },
        // Settings > General > Restore Default Settings asks first.
        { l.restoreDefaultSettings(),
          [](QWidget* page) {
              runDetached(SettingsDialog::show(page), s("test"));
              QAbstractButton* restore = nullptr;
              // EXPECT is used because this lambda returns a value, and the bare return inside
              // ASSERT would not compile. If the button never appears, the click is skipped and
              // the loop's wait for the dialog title fails the case.
              EXPECT_TRUE(QTest::qWaitFor(
                  [&restore] {
                      for (QWidget* top : QApplication::topLevelWidgets()) {
                          if (auto* dialog = qobject_cast<SettingsDialog*>(top); dialog && dialog->isVisible())
                              restore = dialog->findChild<QAbstractButton*>(s("restoreDefaultSettings"));
                      }
                      return restore && restore->isVisible();
                  },
                  5000));
              if (restore)
                  QTest::mouseClick(restore, Qt::LeftButton, Qt::NoModifier, restore->rect().center());
              // No chooser is awaited here, so the null outcome skips the answer checks; the look
              // at events after the loop covers this case.
              return std::shared_ptr<Outcome>();
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::shared_ptr<Outcome> outcome = c.open(page.get());
        QPointer<QDialog> dialog;
        // The condition also stores the dialog it found. Being a QPointer, it turns null if the
        // dialog deletes itself, which the check after the key counts as closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog(c.title)) != nullptr; }, 10000));
        // Keyboard focus belongs to the active window, so activation is awaited before the focus
        // widget is read.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused child, as it would for a user, so a child that swallowed
        // Escape would fail the case. The dialog gets it directly when nothing has the focus or
        // the focus is in another window.
        QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog.data(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull() || !dialog->isVisible(); }, 3000));
        if (outcome) {
            // chose is false from the start, so checking it before the chooser has ended would
            // prove nothing.
            EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome->ended; }, 3000));
            EXPECT_FALSE(outcome->chose);
        }
        // Closes what the case left open, such as the settings window behind the restore question.
        test::DialogRecorder::closeAll();
    }
    // Cancelled: nothing was restored.
    EXPECT_FALSE(events.contains(s("click_restore_all_settings")));
}

} // namespace
