// The program's file and folder pickers answer what the user chose in the
// real picker: a typed path with Enter, a double-click, the accept button;
// Cancel answers nothing. Each picker deletes itself when it closes.
#include "ui/batch/batch_file_panels.h"
#include "ui/components/form_rows.h"
#include "ui/components/upload_file_picker.h"

#include "support/file_dialog_driver.h"
#include "support/temp_environment.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace cirrodesk::test {
namespace {

// Gives the single-path pickers the same result type as the upload picker, with an empty list for
// no answer, so that one table of expected lists serves them all.
QCoro::Task<QStringList> choiceAsList(QCoro::Task<std::optional<QString>> task)
{
    const std::optional<QString> path = co_await std::move(task);
    co_return path ? QStringList { *path } : QStringList {};
}

QCoro::Task<QStringList> uploadChoiceAsList(QCoro::Task<QList<PickedFile>> task)
{
    QStringList paths;
    for (const PickedFile& file : co_await std::move(task))
        paths.append(file.path);
    co_return paths;
}

// The optional stays empty while the picker is open; a cancelled picker stores an empty list, so
// the two can be told apart. The coroutine shares ownership of the result, so writing it is valid
// even after a failed assertion has ended the test.
QCoro::Task<void> keepChoice(QCoro::Task<QStringList> task, std::shared_ptr<std::optional<QStringList>> out)
{
    *out = co_await std::move(task);
}

enum class Picker { batchImport, batchExport, pathRowFile, pathRowFolder, upload };

// An ordinary function, not a coroutine: it starts the picker at once and returns the task that
// wraps it. The batch pickers are not given home.
QCoro::Task<QStringList> openPicker(Picker picker, QWidget* parent, QString home)
{
    switch (picker) {
    case Picker::batchImport:
        return choiceAsList(pickBatchImportFile(parent));
    case Picker::batchExport:
        return choiceAsList(pickBatchExportPath(parent, QStringLiteral("nightly.json")));
    case Picker::pathRowFile:
        return choiceAsList(FormPickers::pickPath(parent, home, false));
    case Picker::pathRowFolder:
        return choiceAsList(FormPickers::pickPath(parent, home, true));
    case Picker::upload:
        return uploadChoiceAsList(pickUploadFiles(parent, home));
    }
    // Each enumerator returns above; this line only keeps a value outside the enum from running
    // off the end of the function.
    return choiceAsList(pickBatchImportFile(parent));
}

TEST(FileDialogChoice, EveryPickerAnswersWhatTheUserChoseAndCancelAnswersNothing)
{
    TempEnvironment environment;
    const QString home = QDir::homePath();
    // Stops before anything is written if the home folder is not the one of the temporary
    // environment.
    ASSERT_EQ(home, environment.home());
    const QString batch = home + QStringLiteral("/photos.json");
    const QString log = home + QStringLiteral("/rclone.log");
    const QString folder = home + QStringLiteral("/backups");
    const QString existingExport = home + QStringLiteral("/nightly.json");
    for (const QString& file : { batch, log }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"steps\": []}");
    }
    ASSERT_TRUE(QDir().mkpath(folder));

    QWidget page;
    page.resize(900, 700);
    page.show();

    struct Case {
        const char* name;
        Picker picker;
        PickerGesture gesture;
        // The path to type or click. In the Cancel cases it must not come back as the answer.
        QString given;
        QStringList expected;
    };
    // No file of this name is made, because an export may be saved under a new name. The Save case
    // clicks an entry in the listing instead, so its file has to exist.
    const QString typedExport = home + QStringLiteral("/typed-export.json");
    const Case cases[] = {
        { "import typed", Picker::batchImport, PickerGesture::typePathAndEnter, batch, { batch } },
        { "import double-click", Picker::batchImport, PickerGesture::doubleClick, batch, { batch } },
        { "import Open", Picker::batchImport, PickerGesture::acceptButton, batch, { batch } },
        { "import Cancel", Picker::batchImport, PickerGesture::cancel, batch, {} },
        { "export typed", Picker::batchExport, PickerGesture::typePathAndEnter, typedExport, { typedExport } },
        { "export Save", Picker::batchExport, PickerGesture::acceptButton, existingExport, { existingExport } },
        { "export Cancel", Picker::batchExport, PickerGesture::cancel, existingExport, {} },
        { "file row typed", Picker::pathRowFile, PickerGesture::typePathAndEnter, log, { log } },
        { "file row double-click", Picker::pathRowFile, PickerGesture::doubleClick, log, { log } },
        { "folder row typed", Picker::pathRowFolder, PickerGesture::typePathAndEnter, folder, { folder } },
        { "folder row opened then Choose", Picker::pathRowFolder, PickerGesture::doubleClick, folder, { folder } },
        { "folder row Choose", Picker::pathRowFolder, PickerGesture::acceptButton, folder, { folder } },
        { "folder row Cancel", Picker::pathRowFolder, PickerGesture::cancel, folder, {} },
        { "upload double-click", Picker::upload, PickerGesture::doubleClick, log, { log } },
        { "upload Open", Picker::upload, PickerGesture::acceptButton, log, { log } },
        { "upload Cancel", Picker::upload, PickerGesture::cancel, log, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.picker == Picker::batchExport && c.gesture == PickerGesture::acceptButton) {
            // The file is closed at the end of this block, before the picker opens and lists the
            // folder.
            QFile f(existingExport); // the suggested name, to click in the listing
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        auto chosen = std::make_shared<std::optional<QStringList>>();
        // The returned task is dropped, but the coroutine carries on: QCoro tasks run from their
        // creation, and the result arrives through chosen.
        keepChoice(openPicker(c.picker, &page, home), chosen);
        QPointer<QFileDialog> dialog = waitForFileDialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(answerFileDialog(dialog, c.gesture, c.given, c.picker == Picker::pathRowFolder));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen->has_value(); }, 10000));
        // The first star goes through the shared pointer and the second through the optional,
        // which the wait above has shown to be set.
        EXPECT_EQ(**chosen, c.expected);
        // The picker goes with its close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
    }
}

TEST(FileDialogChoice, DatePickerAnswersTheChosenDay)
{
    QWidget page;
    page.show();
    const QDate first(2026, 1, 1);
    const QDate last(2026, 12, 31);
    for (const bool ok : { true, false }) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The outer optional tells whether the picker has ended, the inner one whether a day was
        // chosen. Cancel therefore gives a set outer optional that holds an empty one.
        auto chosen = std::make_shared<std::optional<std::optional<QDate>>>();
        // This coroutine lambda captures nothing: captures would die with the temporary closure at
        // the end of the statement, while parameters are kept in the coroutine frame until it
        // finishes.
        [](QCoro::Task<std::optional<QDate>> task,
           std::shared_ptr<std::optional<std::optional<QDate>>> out) -> QCoro::Task<void> {
            *out = co_await std::move(task);
        }(FormPickers::pickDate(&page, first, QDate(2026, 3, 7), last), chosen);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = page.findChild<QDialog*>()) && dialog->isVisible(); }, 10000));
        auto* calendar = dialog->findChild<QCalendarWidget*>();
        calendar->setFocus(Qt::OtherFocusReason);
        // The key is sent to the child that holds the focus within the calendar, since that is the
        // widget that handles the arrow keys.
        QTest::keyClick(calendar->focusWidget(), Qt::Key_Right); // the next day
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen->has_value(); }, 10000));
        // The picker opens on 7 March and the Right key moves it to 8 March, which OK answers. The
        // same move is made before Cancel, where it must be discarded.
        EXPECT_EQ(**chosen, ok ? std::optional(QDate(2026, 3, 8)) : std::nullopt);
        // The next pass looks up its dialog with findChild, so the old one has to be gone or it
        // could be found again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.findChild<QDialog*>() == nullptr; }, 10000));
    }
}

} // namespace
} // namespace cirrodesk::test
