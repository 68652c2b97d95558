// The main page's keys as a desktop window gets them: each key event is
// delivered to the (offscreen) window, which passes it to its focused
// control, with the page's key handler and the explorer's modifier tracker in
// place as the page has them.
#include "ui/shell/main_page_keys.h"

#include "base/global.h"
#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/root_view.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;

namespace {

enum class KeyFocus { listing, textField };

// One row of the table: a key press with its modifiers and focused control, then what it must
// cause. The counts are exact, so a 0 checks that nothing happened, not merely that the row says
// nothing about it.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    KeyFocus focus;
    // Effects.
    int settingsOpened;
    int closes;
    CopyCutPasteState clipboard;
    // What the handler itself says of the key. It is true for the settings rows only: copy, cut,
    // paste and close act as well, yet their rows expect false.
    bool handled;
};

// The flags are set by position, in the order copy, cut, paste. Each helper raises one of them and
// leaves the rest down.
CopyCutPasteState keysCopy() { return { true, false, false, false }; }
CopyCutPasteState keysCut() { return { false, true, false, false }; }
CopyCutPasteState keysPaste() { return { false, false, true, false }; }

// Holds a real window with a text field and a plain listing widget. The settings and close hooks
// only count their calls, so each test reads effects from these members and from the shared
// clipboard signals.
class MainPageKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, as it would undo the ready flag set after it. The settings
        // shortcut is ignored while that flag is down.
        Global::resetForTests();
        Global::uiReady().set(true);
        MainMenuHooks::showSettingsDialog = [this](QWidget* context) {
            ++settingsOpened;
            settingsContext = context;
        };
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        // A QCoro task starts running when it is called, so the count rises at the call itself and
        // nobody has to await the result.
        RootView::handleWindowClose = [this]() -> QCoro::Task<void> {
            ++closes;
            co_return;
        };
        CopyCutPasteStateNotifier::instance().resetState();
        CutCopyPaste::clearItems();

        page = std::make_unique<QWidget>();
        field = new QLineEdit(page.get());
        listing = new QWidget(page.get());
        // A plain QWidget takes no focus by default. Without this policy setFocus() would do
        // nothing and focus() would run into its time limit.
        listing->setFocusPolicy(Qt::StrongFocus);
        listing->move(0, 40);
        tracker = new ModifierKeyTracker(page.get());
        MainPageKeyHandler::attach(*page);
        page->resize(300, 200);
        page->show();
        page->activateWindow();
        // A widget reports hasFocus() only inside the active window, so the focus steps in the
        // tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }

    void TearDown() override
    {
        // Deletes the field, the listing and the tracker too, as they are its children. No widget
        // is left to react while the shared state below is reset.
        page.reset();
        // The held-key flags outlive the page. A test that ends with a modifier down would
        // otherwise pass it on to the next one.
        ModifierKeyTracker::apply(Qt::NoModifier);
        CopyCutPasteStateNotifier::instance().resetState();
        CutCopyPaste::clearItems();
        Global::resetForTests();
    }

    void focus(KeyFocus where)
    {
        QWidget* target = where == KeyFocus::textField ? static_cast<QWidget*>(field) : listing;
        target->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([target] { return target->hasFocus(); }, 3000));
    }

    // Delivers a key to the page's window as the platform does.
    void send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        // Letters carry their lower-case text, as typed keys do: Key_C is two past Key_A, which
        // gives 'c'. Keys such as Escape or Control carry none.
        QString text;
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            text = QChar(u'a' + (key - Qt::Key_A));
        else if (key == Qt::Key_Comma)
            text = QStringLiteral(",");
        QKeyEvent event(type, key, modifiers, text, autoRepeat);
        // The event goes to the native window, not to a widget, so Qt picks the focused control
        // itself. sendEvent() works synchronously and does not take ownership, so a local event is
        // enough.
        QCoreApplication::sendEvent(page->windowHandle(), &event);
    }

    // Whether the handler reports the key as handled.
    static bool handledByHandler(const QKeyEvent& event)
    {
        return MainPageKeyHandler::shortcutOf(event) == MainPageKeyHandler::Shortcut::openSettings;
    }

    std::unique_ptr<QWidget> page;
    QLineEdit* field = nullptr;
    QWidget* listing = nullptr;
    ModifierKeyTracker* tracker = nullptr;
    int settingsOpened = 0;
    QWidget* settingsContext = nullptr;
    int closes = 0;
    QStringList events;
};

TEST_F(MainPageKeysTest, ShortcutTable)
{
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto meta = Qt::MetaModifier;
    constexpr auto shift = Qt::ShiftModifier;
    const CopyCutPasteState none;
    // Settings wants Control alone, so Shift or Alt beside it stops the shortcut. Copy and close
    // accept Meta as well as Control, and close works from a text field, where copy and paste
    // raise no signal.
    const KeyCase cases[] = {
        { "settings", Qt::Key_Comma, ctrl, KeyFocus::listing, 1, 0, none, true },
        { "settings from a text field", Qt::Key_Comma, ctrl, KeyFocus::textField, 1, 0, none, true },
        { "settings with shift", Qt::Key_Comma, ctrl | shift, KeyFocus::listing, 0, 0, none, false },
        { "settings with alt", Qt::Key_Comma, ctrl | Qt::AltModifier, KeyFocus::listing, 0, 0, none, false },
        { "comma alone", Qt::Key_Comma, Qt::NoModifier, KeyFocus::listing, 0, 0, none, false },
        { "copy", Qt::Key_C, ctrl, KeyFocus::listing, 0, 0, keysCopy(), false },
        { "cut", Qt::Key_X, ctrl, KeyFocus::listing, 0, 0, keysCut(), false },
        { "paste", Qt::Key_V, ctrl, KeyFocus::listing, 0, 0, keysPaste(), false },
        { "copy with the other modifier", Qt::Key_C, meta, KeyFocus::listing, 0, 0, keysCopy(), false },
        { "shift c", Qt::Key_C, shift, KeyFocus::listing, 0, 0, none, false },
        // A text field keeps its clipboard keys to itself.
        { "copy in a text field", Qt::Key_C, ctrl, KeyFocus::textField, 0, 0, none, false },
        { "paste in a text field", Qt::Key_V, ctrl, KeyFocus::textField, 0, 0, none, false },
        { "close", Qt::Key_W, ctrl, KeyFocus::listing, 0, 1, none, false },
        { "close with the other modifier", Qt::Key_W, meta, KeyFocus::listing, 0, 1, none, false },
        { "close from a text field", Qt::Key_W, ctrl, KeyFocus::textField, 0, 1, none, false },
        { "w alone", Qt::Key_W, Qt::NoModifier, KeyFocus::listing, 0, 0, none, false },
    };
    // The rows share one page, so counts, events and signals are cleared before each. Otherwise a
    // copy in one row would still show in the next.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        settingsOpened = 0;
        closes = 0;
        events.clear();
        CopyCutPasteStateNotifier::instance().resetState();
        focus(c.focus);
        // Asked with an event of its own before the key is delivered, so a dialog or state change
        // caused by the delivery cannot alter the answer.
        const bool handled = handledByHandler(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers));
        send(QEvent::KeyPress, c.key, c.modifiers);
        send(QEvent::KeyRelease, c.key, c.modifiers);
        // Lets work queued by the keys run before the counts are read, so a late second close
        // would be counted too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(settingsOpened, c.settingsOpened);
        EXPECT_EQ(events, c.settingsOpened ? QStringList { QStringLiteral("show_settings_dialog") } : QStringList {});
        // The context keeps its value from earlier rows, so it says something only when this row
        // opened the settings.
        if (c.settingsOpened) {
            EXPECT_EQ(settingsContext, page.get());
        }
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(CopyCutPasteStateNotifier::instance().value(), c.clipboard);
        EXPECT_EQ(handled, c.handled);
    }
}

// Takes away one condition at a time: locked, then not ready, then covered by a modal dialog. The
// close key is tried under the lock as well and has to get through.
TEST_F(MainPageKeysTest, SettingsWaitForAnUnlockedReadyPageWithoutADialogWhileCloseAlwaysWorks)
{
    focus(KeyFocus::listing);
    Global::appLocked().set(true);
    send(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    send(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsOpened, 0);
    EXPECT_EQ(closes, 1) << "the close shortcut works while locked";

    Global::appLocked().set(false);
    Global::uiReady().set(false);
    send(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 0);

    // A dialog over the page (the settings dialog itself, say): no second one.
    Global::uiReady().set(true);
    // A local child of the page. It is destroyed at the end of the test, before TearDown() deletes
    // the page, and leaves its parent then, so it is not deleted twice.
    QDialog dialog(page.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 3000));
    EXPECT_FALSE(handledByHandler(QKeyEvent(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier)));
    send(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 0);
    dialog.hide();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
    // The same key opens the settings once nothing stands in the way, which shows that the zeros
    // above come from the conditions and not from a lost key.
    send(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);

    // Each key counts once although it travels through the window's widgets.
    closes = 0;
    send(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    // Once the page lets go of its handler, its keys do nothing.
    MainPageKeyHandler::detach(*page);
    send(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
}

TEST_F(MainPageKeysTest, ModifierFlagsRepeatsAndEscape)
{
    focus(KeyFocus::listing);
    auto& ctrlHeld = ModifierKeys::ctrlKeyDownProvider();
    auto& shiftHeld = ModifierKeys::shiftKeyDownProvider();
    send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(shiftHeld.value());
    send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_FALSE(shiftHeld.value());
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
#ifndef Q_OS_MACOS
    // On macOS Qt reports the Command key as Key_Control, so the flag is checked on the other
    // platforms only.
    EXPECT_TRUE(ctrlHeld.value());
#endif

    // Control held, C twice: copy each time, after the listing lowered it.
    CopyCutPasteStateNotifier& signals_ = CopyCutPasteStateNotifier::instance();
    send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(signals_.value().isCopyPressed);
    signals_.resetState();
    send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(signals_.value().isCopyPressed);
    // A held key's repeats raise nothing more.
    signals_.resetState();
    // The last argument marks the event as an auto-repeat, the only difference from the presses
    // above that did raise copy.
    send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, true);
    EXPECT_EQ(signals_.value(), CopyCutPasteState {});
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(ctrlHeld.value());

    // Escape empties the explorer clipboard and lowers the signals, also
    // when nothing was copied.
    FileItem item;
    item.name = QStringLiteral("kept.txt");
    // Fills the explorer clipboard, and the X below raises the cut signal, so the first Escape has
    // both to clear. The second Escape finds both empty already.
    CutCopyPaste::copyItem(item);
    send(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    send(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(signals_.value(), CopyCutPasteState {});
    EXPECT_FALSE(CutCopyPaste::hasItems());
    send(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(signals_.value(), CopyCutPasteState {});
    EXPECT_TRUE(CutCopyPaste::items().isEmpty());
}

} // namespace
