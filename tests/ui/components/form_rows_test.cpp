/*
 * Drives the form rows, the text sync helper and the draggable dialog as real widgets. A row
 * collects edits and hands them to its callback after the debounce delay, so the tests type or set
 * text, then run the event loop until a report arrives. Delay and path picker are process-wide
 * hooks, which the fixture saves, shortens or leaves for a test to replace, and restores. The
 * dialog tests need no hooks: they compare sizes and offsets with numbers worked out from the
 * window size.
 */
#include "ui/components/custom_dialog.h"
#include "ui/components/form_rows.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

using namespace std::chrono_literals;

class FormRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDelay = FormRowTiming::debounce;
        savedPicker = FormPickers::pickPath.function();
        // Well above the 10 ms between simulated key presses, so a typed word counts as one burst,
        // and far below the 5 s limit of the waits.
        FormRowTiming::debounce = 200ms;
    }
    void TearDown() override
    {
        FormRowTiming::debounce = savedDelay;
        // Pickers installed by the tests capture locals by reference, so leaving one in place
        // would keep dangling references in a global hook.
        FormPickers::pickPath = savedPicker;
    }
    std::chrono::milliseconds savedDelay {};
    decltype(FormPickers::pickPath)::Function savedPicker;
};

TEST_F(FormRowsTest, TextRowReportsOnceAfterTypingPausesAndAgainAfterACursorMove)
{
    QStringList reports;
    TextInputRow row(QStringLiteral("Global flags"), QStringLiteral("caption"), QStringLiteral(""), false,
                     [&](const QString& t) { reports.append(t); });
    row.show();
    EXPECT_FALSE(row.hasPendingReport()); // the initial text is no change
    QTest::keyClicks(row.field(), QStringLiteral("abc"), Qt::NoModifier, 10);
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 5000));
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), QStringLiteral("abc"));
    // A cursor move alone makes a text row report again, with unchanged text. LocationRow differs
    // here, as a later test shows.
    row.field()->setCursorPosition(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 2; }, 5000));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last(), QStringLiteral("abc"));
}

TEST_F(FormRowsTest, PasswordRowHidesItsTextBehindTheEye)
{
    TextInputRow row(QStringLiteral("Password"), {}, QStringLiteral("secret"), true, {});
    ASSERT_NE(row.eyeButton(), nullptr);
    EXPECT_EQ(row.field()->echoMode(), QLineEdit::Password);
    row.eyeButton()->click();
    EXPECT_EQ(row.field()->echoMode(), QLineEdit::Normal);
    TextInputRow plain(QStringLiteral("Flags"), {}, {}, false, {});
    EXPECT_EQ(plain.eyeButton(), nullptr);
}

TEST_F(FormRowsTest, LocationRowIgnoresCursorMoves)
{
    QStringList reports;
    LocationRow::Options o;
    o.label = QStringLiteral("Log folder");
    o.initialText = QStringLiteral("/tmp");
    o.onChanged = [&](const QString& t) { reports.append(t); };
    LocationRow row(o);
    EXPECT_EQ(row.browseButton(), nullptr); // no selectFolder: an empty space stands there
    // The same kind of move that makes TextInputRow report a second time must not even start the
    // delay here.
    row.field()->setCursorPosition(2);
    EXPECT_FALSE(row.hasPendingReport());
    EXPECT_TRUE(reports.isEmpty());
    row.field()->setText(QStringLiteral("/tmp/x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 5000));
    EXPECT_EQ(reports, QStringList {QStringLiteral("/tmp/x")});
}

TEST_F(FormRowsTest, BrowseStartsInTheFolderOfATypedFileAndOpensOnePicker)
{
    TempEnvironment env;
    const QString folder = env.makeDir(QStringLiteral("logs"));
    const QString file = folder + QStringLiteral("/rclone.log");
    // Creates the file, so the initial text names a real file inside the folder the picker should
    // start in. The temporary QFile closes it again at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);

    QTimer gate; // the picker stays open until the gate fires
    gate.setSingleShot(true);
    QStringList starts;
    // The captures live in the lambda object, not in the coroutine's frame, so this hook must stay
    // installed while the task is suspended at the gate. start is taken by value and therefore
    // survives the suspension.
    FormPickers::pickPath = [&](QWidget*, QString start, bool isFolder) -> QCoro::Task<std::optional<QString>> {
        EXPECT_TRUE(isFolder);
        starts.append(start);
        co_await qCoro(&gate, &QTimer::timeout);
        co_return QStringLiteral("/picked/folder");
    };
    QStringList reports;
    LocationRow::Options o;
    o.label = QStringLiteral("Log folder");
    o.initialText = file;
    o.selectFolder = true;
    o.onChanged = [&](const QString& t) { reports.append(t); };
    LocationRow row(o);
    ASSERT_NE(row.browseButton(), nullptr);
    // The task runs up to its first co_await inside click(), so starts is already filled when the
    // call returns.
    row.browseButton()->click();
    row.browseButton()->click(); // a second press while the picker is open does nothing
    EXPECT_EQ(starts, QStringList {folder});
    EXPECT_TRUE(LocationRow::pickerOpen());
    // The gate is started this late so that the picker is certainly still open during the second
    // click and the checks above.
    gate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return !LocationRow::pickerOpen(); }, 5000));
    // The picked path is reported at once, and only once.
    EXPECT_EQ(reports, QStringList {QStringLiteral("/picked/folder")});
    EXPECT_EQ(row.field()->text(), QStringLiteral("/picked/folder"));
    EXPECT_FALSE(row.hasPendingReport()); // nothing more will follow
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(FormRowsTest, DisabledLocationRowDoesNotBrowse)
{
    int opened = 0;
    FormPickers::pickPath = [&](QWidget*, QString, bool) -> QCoro::Task<std::optional<QString>> {
        ++opened;
        co_return std::nullopt;
    };
    LocationRow::Options o;
    // Setting selectFolder at all, even to false, gives the row a browse button; with the option
    // left unset, as in LocationRowIgnoresCursorMoves, browseButton() is null.
    o.selectFolder = false;
    o.enabled = false;
    LocationRow row(o);
    row.browseButton()->click();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(row.field()->isReadOnly());
}

TEST(SyncTextTest, LeavesAMatchingFieldUntouched)
{
    QLineEdit field(QStringLiteral("abc"));
    field.setCursorPosition(1);
    int changes = 0;
    QObject::connect(&field, &QLineEdit::textChanged, [&] { ++changes; });
    // QLineEdit::setText would move the cursor to the end even for equal text, without emitting
    // textChanged. The cursor still being at 1 is therefore what proves that the field was not
    // written.
    syncText(&field, QStringLiteral("abc"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(field.cursorPosition(), 1);
    syncText(&field, QStringLiteral("abcd"));
    EXPECT_EQ(changes, 1);
}

TEST(DraggableDialogTest, SizesAndClampingFollowTheWindow)
{
    // The width is the window's less 172, but at least 320: 1200 gives 1028, while 400 would give
    // 228 and is raised to 320.
    EXPECT_EQ(DraggableDialog::maxContentWidth(400), 320);
    EXPECT_EQ(DraggableDialog::maxContentHeight(300), 200);
    EXPECT_EQ(DraggableDialog::maxContentWidth(1200), 1028);

    // A window narrower than the content + 172 keeps the left edge at 16
    // whichever way the dialog is dragged; the same vertically.
    QWidget top;
    top.show();
    QWidget& window = *new QWidget(&top);
    window.resize(900, 700);
    window.show();
    auto* content = new QWidget;
    // The dialog's outer size is its content plus 140 by 220, here 940 by 830 in a window of 900
    // by 700. The upper limit for x, 900 - 940 - 16 = -56, lies below the margin of 16, and the
    // margin wins.
    DraggableDialog dialog(content, QSize(800, 610), &window);
    EXPECT_EQ(dialog.offset(), QPoint(16, 16));
    dialog.dragBy(QPoint(200, 150));
    EXPECT_EQ(dialog.offset(), QPoint(16, 16));
    dialog.dragBy(QPoint(-300, -300));
    EXPECT_EQ(dialog.offset(), QPoint(16, 16));

    // A roomy window centres the dialog and clamps drags inside it.
    window.resize(1600, 1200);
    DraggableDialog roomy(new QWidget, QSize(800, 610), &window);
    // Centred, this is (330, 185). The drag to the right below then stops at x = 644, which leaves
    // 16 pixels free at the window's edge.
    EXPECT_EQ(roomy.offset(), QPoint((1600 - 940) / 2, (1200 - 830) / 2));
    roomy.dragBy(QPoint(5000, 0));
    EXPECT_EQ(roomy.offset().x(), 1600 - 940 - 16);
    // Shrinking the window pulls it back into view.
    window.resize(1000, 1200);
    // 44, read with no event loop run after the resize, so the dialog has to follow the window's
    // resize at once.
    EXPECT_EQ(roomy.offset().x(), 1000 - 940 - 16);
}

} // namespace
} // namespace cirrodesk::test
