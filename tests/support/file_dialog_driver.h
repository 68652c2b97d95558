#pragma once

// For widget tests only: finds the open file or folder picker (the widget
// dialog QFileDialog gives on the offscreen platform) and acts on it as a
// person does, with key presses and mouse clicks.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace cirrodesk::test {

// How a person answers a picker.
enum class PickerGesture {
    typePathAndEnter, // types the whole path into the name field, presses Enter
    doubleClick,      // double-clicks the entry (a folder: opens it, then Choose)
    acceptButton,     // selects the entry with a click, presses Open / Save / Choose
    cancel,           // presses Cancel
};

// The picker that is open and visible, waiting for it up to timeoutMs.
inline QFileDialog* waitForFileDialog(int timeoutMs = 10000)
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The listing in view: the detail view or the list view, as the picker
// shows its folder.
inline QAbstractItemView* fileDialogListing(QFileDialog* dialog)
{
    for (const char* name : { "treeView", "listView" })
        if (auto* view = dialog->findChild<QAbstractItemView*>(QString::fromLatin1(name)); view && view->isVisible())
            return view;
    return nullptr;
}

inline QPushButton* fileDialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// The accept button: Save in a save picker, else Open (a folder picker shows
// it as Choose).
inline QPushButton* fileDialogAcceptButton(QFileDialog* dialog)
{
    return fileDialogButton(dialog,
                            dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                           : QDialogButtonBox::Open);
}

// The listing's entry of that name in the folder the picker shows, once the
// picker has read the folder (it reads it in the background).
inline QModelIndex fileDialogEntry(QFileDialog* dialog, const QString& name, int timeoutMs = 10000)
{
    QAbstractItemView* view = fileDialogListing(dialog);
    QModelIndex found;
    if (!view)
        return found;
    (void)QTest::qWaitFor(
        [&] {
            QAbstractItemModel* model = view->model();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, 0, root);
                if (index.data().toString() == name) {
                    found = index;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

inline bool clickFileDialogEntry(QFileDialog* dialog, const QString& name, bool twice)
{
    const QModelIndex index = fileDialogEntry(dialog, name);
    if (!index.isValid())
        return false;
    QAbstractItemView* view = fileDialogListing(dialog);
    view->scrollTo(index);
    // The listing lays its entries out after a while.
    if (!QTest::qWaitFor([&] { return view->viewport()->rect().contains(view->visualRect(index).center()); }, 10000))
        return false;
    const QPoint at = view->visualRect(index).center();
    if (twice) {
        // As a mouse gives it: press, release, the double-click, release.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    return true;
}

// Types into the name field of the active picker and presses Enter as a
// person does: a completion list that opened over the field takes the first
// Enter, the picker the next.
inline void typeIntoFileDialog(QFileDialog* dialog, const QString& text)
{
    dialog->activateWindow();
    (void)QTest::qWaitForWindowActive(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QPointer<QFileDialog> open(dialog);
    for (int press = 0; press < 2 && open && open->isVisible(); ++press) {
        QWidget* popup = field->completer() ? field->completer()->popup() : nullptr;
        QTest::keyClick(popup && popup->isVisible() ? popup : static_cast<QWidget*>(field), Qt::Key_Return);
    }
}

// Answers the picker: path is the absolute path to give (for the mouse
// gestures the picker must show its folder). False when the entry could not
// be found.
inline bool answerFileDialog(QFileDialog* dialog, PickerGesture gesture, const QString& path, bool folder)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    switch (gesture) {
    case PickerGesture::typePathAndEnter:
        typeIntoFileDialog(dialog, path);
        return true;
    case PickerGesture::doubleClick:
        if (!clickFileDialogEntry(dialog, name, true))
            return false;
        // A folder opens; a folder picker then chooses the folder it shows.
        if (folder) {
            if (!QTest::qWaitFor([&] { return dialog->directory().absolutePath() == path; }, 10000))
                return false;
            QTest::mouseClick(fileDialogAcceptButton(dialog), Qt::LeftButton);
        }
        return true;
    case PickerGesture::acceptButton:
        if (!clickFileDialogEntry(dialog, name, false))
            return false;
        QTest::mouseClick(fileDialogAcceptButton(dialog), Qt::LeftButton);
        return true;
    case PickerGesture::cancel:
        QTest::mouseClick(fileDialogButton(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
        return true;
    }
    return false;
}

} // namespace cirrodesk::test
