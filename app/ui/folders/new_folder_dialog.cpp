/*
 * Asks for a new folder's name, runs the caller's create action with it and hands the name back
 * once the action answers true. Edits and the checkbox lead to refresh(), which sets the controls
 * from canCreate() and _submitting; submit() raises that flag and starts runCreate() detached. A
 * false answer or an exception lowers the flag so the user can try again, while success emits the
 * name and then accepts. showNewFolderDialog() turns this into one awaitable call, and
 * askNewBrowsedFolder() gives it an action bound to a remote and path.
 */
#include "ui/folders/new_folder_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "folders/folder_browse_tree.h"
#include "folders/new_folder_name.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/form_rows.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace cirrodesk {

namespace {

QWidget* newFolderTitle(const QString& text)
{
    QLabel* title = CustomDialog::titleLabel(text);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    return title;
}

} // namespace

// The title takes its text from parent because it is an argument of the base class, evaluated
// before this object exists. The closing refresh() puts Create in the state that fits the still
// empty field.
NewFolderDialog::NewFolderDialog(QString location, NewFolderCreateAction onCreate, QWidget* parent)
    : CustomDialog(newFolderTitle(textsOf(parent).newFolder()), new QWidget, {}, std::nullopt, std::nullopt, parent)
    , _onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("newFolderDialog"));
    const AppLocalizations& texts = textsOf(parent);
    QWidget* content = contentWidget();
    content->setFixedWidth(400);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* intro = new QLabel(texts.newFolderSpecifyLocationAndName(), content);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(boldFieldLabel(texts.newFolderLocationLabel(), content));
    // Plain text keeps a folder name that looks like markup from being rendered as markup. The
    // path is cut to the 400 pixels of the content, and the tooltip has it whole.
    auto* where = new QLabel(content);
    where->setObjectName(QStringLiteral("newFolderLocation"));
    where->setTextFormat(Qt::PlainText);
    where->setText(where->fontMetrics().elidedText(location, Qt::ElideRight, 400));
    where->setToolTip(location);
    layout->addWidget(where);
    layout->addWidget(boldFieldLabel(texts.newFolderNameLabel(), content));
    _field = new QLineEdit(content);
    _field->setObjectName(QStringLiteral("newFolderNameField"));
    _field->setAccessibleName(texts.newFolderNameLabel());
    _field->setPlaceholderText(texts.newFolderNameHint());
    layout->addWidget(_field);
    _autoGenerate = new QCheckBox(noMnemonic(texts.newFolderAutoGenerateName()), content);
    _autoGenerate->setObjectName(QStringLiteral("newFolderAutoGenerateCheckbox"));
    layout->addWidget(_autoGenerate);
    auto* note = new QLabel(texts.newFolderNameExistsNote(), content);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    QPalette hint = note->palette();
    hint.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::onSurfaceVariant));
    note->setPalette(hint);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(noMnemonic(texts.cancel()), content);
    _cancel->setObjectName(QStringLiteral("newFolderCancelButton"));
    _cancel->setFlat(true);
    _create = new QPushButton(noMnemonic(texts.create()), content);
    _create->setObjectName(QStringLiteral("newFolderCreateButton"));
    _create->setFlat(true);
    // A child of the button and in no layout, so refresh() has to centre it by hand.
    _progress = new BusyIndicator(16, _create);
    _progress->hide();
    buttons->addWidget(_cancel);
    buttons->addWidget(_create);
    layout->addLayout(buttons);

    connect(_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (canCreate())
            submit();
    });
    connect(_autoGenerate, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, [this] { submit(); });
    setDismissible(true);
    refresh();
    // Put off to the event loop, so the focus is set after the constructor has returned; with the
    // field as context the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(Qt::OtherFocusReason); });
}

bool NewFolderDialog::canCreate() const
{
    if (_submitting)
        return false;
    if (_autoGenerate->isChecked())
        return true;
    return isValidNewFolderName(_field->text().trimmed());
}

// Derives the controls afresh from the checkbox, the text and _submitting, so it can be called
// after a change to any of them. While submitting, the caption gives way to the 16 pixel
// indicator: in a button of 80 by 24 it goes to (32, 4).
void NewFolderDialog::refresh()
{
    _field->setEnabled(!_autoGenerate->isChecked() && !_submitting);
    _autoGenerate->setEnabled(!_submitting);
    _cancel->setEnabled(!_submitting);
    _create->setEnabled(canCreate());
    _create->setText(_submitting ? QString() : textsOf(this).create());
    _progress->setVisible(_submitting);
    if (_submitting)
        _progress->move((_create->width() - 16) / 2, (_create->height() - 16) / 2);
}

void NewFolderDialog::submit()
{
    if (_submitting)
        return;
    // The name is checked here too, since submit() is public and may be called while Create is
    // disabled. A generated name takes its time from this moment, not from when the box was
    // ticked.
    const QString name = resolveNewFolderName(_autoGenerate->isChecked(), _field->text(), currentTime());
    if (!isValidNewFolderName(name))
        return;
    _submitting = true;
    refresh();
    runDetached(runCreate(QPointer<NewFolderDialog>(this), _onCreate, name), QStringLiteral("Creating a new folder"));
}

// Static, with its arguments held by value, because the dialog may be destroyed while the action
// is awaited: members are reached only through self, after testing it. An empty action counts as a
// false answer.
QCoro::Task<void> NewFolderDialog::runCreate(QPointer<NewFolderDialog> self, NewFolderCreateAction onCreate,
                                             QString name)
{
    bool ok = false;
    try {
        if (onCreate)
            ok = co_await onCreate(name);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("New folder \"") + name + QStringLiteral("\" failed: ")
                      + QString::fromUtf8(error.what()));
        ok = false;
    }
    // Closed meanwhile (a click outside): the folder may exist, the caller
    // hears nothing.
    if (!self || !self->isVisible())
        co_return;
    if (ok) {
        // The name goes out before accept(), because showNewFolderDialog() reads it as soon as its
        // wait for the dialog ends.
        emit self->folderCreated(name);
        self->accept();
        co_return;
    }
    self->_submitting = false;
    self->refresh();
}

QCoro::Task<std::optional<QString>> showNewFolderDialog(QPointer<QWidget> context, QString location,
                                                        NewFolderCreateAction onCreate)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new NewFolderDialog(std::move(location), std::move(onCreate), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared between the slot and this coroutine, so the result is read without touching the
    // dialog, which deletes itself on closing. It stays empty when folderCreated was not emitted.
    auto created = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &NewFolderDialog::folderCreated, dialog, [created](const QString& name) { *created = name; });
    co_await presentAndWait(dialog);
    co_return *created;
}

QCoro::Task<std::optional<QString>> askNewBrowsedFolder(QPointer<QWidget> dialog, QString remote, QString path)
{
    // For display only; the action gets remote and path separately. "drive" with "a/b" shows
    // "drive/a/b", and with an empty path just "drive", without a trailing slash.
    const QString location = path.isEmpty() ? remote : remote + QLatin1Char('/') + path;
    QPointer<QObject> context(dialog.data());
    NewFolderCreateAction create = [context, remote, path](QString name) {
        return createBrowsedFolder(context, remote, path, std::move(name));
    };
    co_return co_await showNewFolderDialog(dialog, location, std::move(create));
}

} // namespace cirrodesk
