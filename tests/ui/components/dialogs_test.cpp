/*
 * Drives the dialog helpers through the replaceable functions of DialogPresenter and
 * NoticeSettings, so dialogs open without a modal loop and the settings are plain bools of the
 * fixture. A helper hands its dialog to the present hook, which records and shows it and lets an
 * optional answer act on it; tests then find it through openDialogs and press a button or send
 * Escape. Helpers that return a task are awaited with QCoro::waitFor, often with the press queued
 * by a zero timer so that it happens once the event loop runs. The hooks are global, so they are
 * installed before each test and put back after it.
 */
#include "ui/components/dialogs.h"
#include "ui/components/app_icons.h"
#include "ui/components/progress_dialog.h"
#include "ui/components/rich_text_alert_dialog.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Answers dialogs without a person: every dialog the helpers show is kept
// here, shown without modality, and the test presses its buttons.
class DialogHelpersTest : public ::testing::Test {
protected:
    // The two presenter hooks are saved before they are replaced, since TearDown puts those back.
    // The new lambdas capture this, so they must not stay installed longer than the fixture lives.
    void SetUp() override
    {
        page = new QWidget;
        page->resize(800, 600);
        page->show();
        savedPresent = DialogPresenter::present.function();
        savedMainPage = DialogPresenter::mainPage.function();
        // The dialog is recorded before answer runs, so one that is closed at once still counts in
        // shown. With answer empty, as it is by default, the dialog stays open for the test to
        // handle.
        DialogPresenter::present = [this](QDialog* d) {
            shown.append(d);
            d->show();
            if (answer)
                answer(d);
        };
        DialogPresenter::mainPage = [this] { return page.data(); };
        NoticeSettings::showNetworkErrorDialog = [this] { return showNetworkErrors; };
        NoticeSettings::updateShowNetworkErrorDialog = [this](bool v) { showNetworkErrors = v; };
        NoticeSettings::dropboxExcludeDotFiles = [this] { return excludeDotFiles; };
        NoticeSettings::updateDropboxExcludeDotFiles = [this](bool v) { excludeDotFiles = v; };
    }
    // Hooks that captured this fixture are replaced first, by the saved functions or by constants.
    // The deferred deletes are delivered by hand at the end, because no event loop runs between
    // tests and an object waiting on deleteLater would linger into the next one.
    void TearDown() override
    {
        DialogPresenter::present = savedPresent;
        DialogPresenter::mainPage = savedMainPage;
        NoticeSettings::showNetworkErrorDialog = [] { return true; };
        NoticeSettings::updateShowNetworkErrorDialog = [](bool) {};
        NoticeSettings::dropboxExcludeDotFiles = [] { return false; };
        NoticeSettings::updateDropboxExcludeDotFiles = [](bool) {};
        hideLoadingDialog();
        // Dialogs parented to the page are deleted with it, and their entries in shown turn null.
        delete page.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A dialog deleted in the meantime reads as null and is skipped, and so is one that is only
    // hidden. The order of showing is kept, so first() is the oldest dialog still open.
    QList<QDialog*> openDialogs() const
    {
        QList<QDialog*> open;
        for (const auto& d : shown)
            if (d && d->isVisible())
                open.append(d);
        return open;
    }
    static CustomFilledButton* button(QDialog* d, const QString& label)
    {
        for (auto* b : d->findChildren<CustomFilledButton*>())
            if (b->label() == label)
                return b;
        return nullptr;
    }
    static void press(QDialog* d, const QString& label)
    {
        CustomFilledButton* b = button(d, label);
        // The assertion returns from press alone: a missing button fails the test without a null
        // call, but the caller goes on with the dialog still open.
        ASSERT_NE(b, nullptr) << label.toStdString();
        b->click();
    }
    // The event is sent straight to the dialog and handled before this returns, so the result does
    // not depend on the keyboard focus or on the window being active.
    static void escape(QDialog* d)
    {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &e);
    }

    QPointer<QWidget> page;
    // Nothing is removed during a test, so the size counts the dialogs ever presented, while
    // openDialogs gives those still visible.
    QList<QPointer<QDialog>> shown;
    std::function<void(QDialog*)> answer;
    // These two back the NoticeSettings hooks: what a helper writes is what its next call reads.
    bool showNetworkErrors = true;
    bool excludeDotFiles = false;
    std::function<void(QDialog*)> savedPresent;
    std::function<QWidget*()> savedMainPage;
};

TEST_F(DialogHelpersTest, OneNetworkErrorDialogAtATime)
{
    showNetworkErrorDialog(nullptr, QStringLiteral("first"));
    showNetworkErrorDialog(nullptr, QStringLiteral("second"));
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_TRUE(NoticeFlags::networkErrorOpen());
    QDialog* d = openDialogs().first();
    // The helper got no context, so the parent can only have come from the mainPage hook.
    EXPECT_EQ(d->parentWidget(), page.data());
    press(d, QStringLiteral("OK"));
    EXPECT_FALSE(NoticeFlags::networkErrorOpen());
    // The box was left unchecked, so OK closes the dialog and leaves the setting alone.
    EXPECT_TRUE(showNetworkErrors);

    // After it is closed, the next error opens a new one.
    showNetworkErrorDialog(nullptr, QStringLiteral("third"));
    EXPECT_EQ(openDialogs().size(), 1);
    EXPECT_NE(openDialogs().first(), d);
}

TEST_F(DialogHelpersTest, DontShowAgainCountsOnlyWithTheButton)
{
    // Dismissed with the box checked: the setting stays on.
    showNetworkErrorDialog(nullptr, QStringLiteral("a"));
    QDialog* d = openDialogs().first();
    d->findChild<QCheckBox*>(QStringLiteral("dontShowAgain"))->setChecked(true);
    escape(d);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(showNetworkErrors);
    EXPECT_FALSE(NoticeFlags::networkErrorOpen());

    // The button with the box checked turns it off; later requests are dropped.
    showNetworkErrorDialog(nullptr, QStringLiteral("b"));
    d = openDialogs().first();
    d->findChild<QCheckBox*>(QStringLiteral("dontShowAgain"))->setChecked(true);
    press(d, QStringLiteral("OK"));
    EXPECT_FALSE(showNetworkErrors);
    // Comparing the size of shown proves that the next request never reached the presenter;
    // openDialogs would miss a dialog that was shown and closed again at once.
    const int before = shown.size();
    showNetworkErrorDialog(nullptr, QStringLiteral("c"));
    EXPECT_EQ(shown.size(), before);
}

TEST_F(DialogHelpersTest, DropboxNoticeIsNotShownOnceDotFilesAreExcluded)
{
    showDropboxDotFileDialog(nullptr, QStringLiteral("upload disallowed: .DS_Store"));
    ASSERT_EQ(openDialogs().size(), 1);
    press(openDialogs().first(), QStringLiteral("Exclude dot-files"));
    EXPECT_TRUE(excludeDotFiles);
    // With the flag cleared, an open notice cannot be the reason why the next request shows
    // nothing; it has to be the setting.
    EXPECT_FALSE(NoticeFlags::dropboxDotFileOpen());
    showDropboxDotFileDialog(nullptr, QStringLiteral("again"));
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(DialogHelpersTest, OutsideTextsAreShownAsPlainText)
{
    const QString error = QStringLiteral("<b>remote & co</b> failed");
    showDriveUploadLimitDialog(nullptr, 7, error);
    QDialog* d = openDialogs().first();
    bool found = false;
    // QLabel::text() returns the same string whatever the format, so the format is checked on its
    // own. Under Qt::AutoText the <b> tag would make the label render this error as rich text.
    for (QLabel* label : d->findChildren<QLabel*>()) {
        if (label->text() == error) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(found);
    // A second request while it is open is dropped.
    showDriveUploadLimitDialog(nullptr, 8, error);
    EXPECT_EQ(openDialogs().size(), 1);
}

TEST_F(DialogHelpersTest, ChoiceDialogAnswersTheValueItWasClosedWith)
{
    const QList<ButtonAction> actions {ButtonAction::closing(QStringLiteral("Cancel"), std::nullopt),
                                       ButtonAction::closing(QStringLiteral("Quit"), QVariant(true))};
    // The zero timer puts the press off until waitFor runs the event loop, when showChoiceDialog
    // has already returned its task. With d as the context, the press is dropped if the dialog is
    // destroyed first.
    answer = [](QDialog* d) { QTimer::singleShot(0, d, [d] { DialogHelpersTest::press(d, QStringLiteral("Quit")); }); };
    auto result = QCoro::waitFor(showChoiceDialog(QStringLiteral("Quit?"), QStringLiteral("Sure?"), actions));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toBool(), true);

    // An action that closes without a value, and the close symbol, answer none.
    answer = [](QDialog* d) { QTimer::singleShot(0, d, [d] { DialogHelpersTest::press(d, QStringLiteral("Cancel")); }); };
    EXPECT_FALSE(QCoro::waitFor(showChoiceDialog(QStringLiteral("Quit?"), QStringLiteral("Sure?"), actions)));
    answer = [](QDialog* d) {
        QTimer::singleShot(0, d, [d] { d->findChild<QToolButton*>(QStringLiteral("choiceDialogClose"))->click(); });
    };
    EXPECT_FALSE(QCoro::waitFor(showChoiceDialog(QStringLiteral("Quit?"), QStringLiteral("Sure?"), actions, true)));

    // A dialog answered at once by the presenter still completes.
    answer = [](QDialog* d) { DialogHelpersTest::press(d, QStringLiteral("Quit")); };
    // Here the press happens inside the presenter call, before the task is returned. A helper that
    // began to listen for the close only after presenting would miss it, and waitFor would hang.
    EXPECT_TRUE(QCoro::waitFor(showChoiceDialog(QStringLiteral("Quit?"), QStringLiteral("Sure?"), actions)));
}

TEST_F(DialogHelpersTest, MessageDialogCompletesWhenClosed)
{
    answer = [](QDialog* d) { QTimer::singleShot(0, d, [d] { DialogHelpersTest::press(d, QStringLiteral("OK")); }); };
    QCoro::waitFor(showMessageDialog(QStringLiteral("Done"), QStringLiteral("Copied 3 files")));
    EXPECT_TRUE(openDialogs().isEmpty());
    // Escape does not close it (no tap outside).
    answer = {};
    // A QCoro task starts running when it is created, so the dialog is already open although
    // nothing awaits the task until the end of the test.
    auto task = showMessageDialog(QStringLiteral("Done"), QStringLiteral("x"));
    // Its heading shows the application's logo.
    EXPECT_NE(openDialogs().first()->findChild<AppLogoView*>(), nullptr);
    escape(openDialogs().first());
    EXPECT_EQ(openDialogs().size(), 1);
    press(openDialogs().first(), QStringLiteral("OK"));
    QCoro::waitFor(std::move(task));
}

TEST_F(DialogHelpersTest, OneLoadingDialogAtATime)
{
    hideLoadingDialog(); // none in view: nothing happens
    showLoadingDialog(QStringLiteral("Checking for updates..."));
    QDialog* first = currentLoadingDialog();
    ASSERT_NE(first, nullptr);
    auto* message = first->findChild<QLabel*>(QStringLiteral("loadingMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Checking for updates..."));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Checking for updates..."));
    showLoadingDialog();
    EXPECT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(currentLoadingDialog()->findChild<QLabel*>(QStringLiteral("loadingMessage")), nullptr);
    // Without a message it is titled as what it is.
    EXPECT_EQ(currentLoadingDialog()->windowTitle(), QStringLiteral("Loading..."));

    // A loading dialog covered by another is removed without closing the other.
    showAlertDialog(QStringLiteral("OK"), QStringLiteral("above"), nullptr, QStringLiteral("Notice"));
    EXPECT_EQ(openDialogs().size(), 2);
    // The count goes from two to one, and the OK button shows that the dialog left is the alert
    // and not the spinner.
    hideLoadingDialog();
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(currentLoadingDialog(), nullptr);
    EXPECT_NE(button(openDialogs().first(), QStringLiteral("OK")), nullptr);

    // Without a main page nothing is shown.
    DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
    showLoadingDialog();
    EXPECT_EQ(currentLoadingDialog(), nullptr);
}

TextSpan span(const QString& text, std::optional<QColor> colour = std::nullopt)
{
    TextSpan s;
    s.text = text;
    s.foreground = colour;
    return s;
}

// Suspends for 20 ms before it answers or throws, so the caller holds a task that is still pending
// and the spinner can be seen. The timer lives in the coroutine frame and so survives the
// suspension.
QCoro::Task<int> slowAnswer(bool fail)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await qCoro(&timer, &QTimer::timeout);
    if (fail)
        throw std::runtime_error("listing failed");
    co_return 42;
}



// Maps a thrown runtime_error to true and a normal value to false, so waitFor always has a value
// to return for these two outcomes. Other exception types are not caught here.
QCoro::Task<bool> failsWithRuntimeError(QCoro::Task<int> task)
{
    try {
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

TEST_F(DialogHelpersTest, ProgressWhilePassesTheValueOrTheErrorAndClosesTheSpinner)
{
    auto good = showProgressWhile(page, slowAnswer(false));
    EXPECT_EQ(openDialogs().size(), 1);
    // Runs the event loop without taking the value; the limit of 5000 ms turns a hang into a
    // failure.
    ASSERT_TRUE(QTest::qWaitFor([&good] { return good.isReady(); }, 5000));
    EXPECT_EQ(QCoro::waitFor(std::move(good)), 42);
    EXPECT_TRUE(openDialogs().isEmpty());
    // (QCoro::waitFor does not return for a task that failed before it was
    // called, so the error is caught inside a coroutine.)
    EXPECT_TRUE(QCoro::waitFor(failsWithRuntimeError(showProgressWhile(page, slowAnswer(true)))));
    EXPECT_TRUE(openDialogs().isEmpty());
    // One spinner for each of the two calls, the failing one included.
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(DialogHelpersTest, RichTextIsCappedAndNeverReadAsMarkup)
{
    QList<TextSpan> spans;
    for (int i = 0; i < 200; ++i)
        spans.append(span(QStringLiteral("<i>%1</i>\n").arg(i)));
    EXPECT_EQ(capRichTextSpans(spans), spans);
    spans.append(span(QStringLiteral("last")));
    const QList<TextSpan> capped = capRichTextSpans(spans);
    // Of 201 spans, indexes 0 to 199 are kept and one span is added that counts the rest: 201 -
    // 200 = 1. The size is 201 again, so only the last text shows that the cap was applied.
    ASSERT_EQ(capped.size(), 201);
    EXPECT_EQ(capped.last().text, QStringLiteral("\n... (1 more entries omitted)"));
    EXPECT_EQ(capped[199], spans[199]);

    showRichTextDialog(nullptr, {span(QStringLiteral("<b>bold?</b> & "), QColor(Qt::red))});
    auto* view = openDialogs().first()->findChild<QTextEdit*>(QStringLiteral("richTextView"));
    ASSERT_NE(view, nullptr);
    // Text read as HTML would have lost its tags here, so getting them back literally shows that
    // it was inserted as plain text.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("<b>bold?</b> & "));

    // Without a context and a main page nothing is shown.
    DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
    const int before = shown.size();
    showRichTextDialog(nullptr, spans);
    EXPECT_EQ(shown.size(), before);
}

} // namespace
} // namespace cirrodesk::test
