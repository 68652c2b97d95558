/*
 * Builds the form for a new or edited external connection and guards its saving behind a passed
 * test. The handlers of the fields and boxes write into _info first, then drop the test result and
 * refresh the notices, so _info is the state that test and save read. The test works on a copy of
 * _info and takes the answer back if nothing was edited meanwhile. Saving hands a record to the
 * controller in edit mode, or to the store action for a new one. Both coroutines share _busy and
 * look at a guarded pointer after the wait, because the dialog can be deleted during it.
 */
#include "ui/connections/new_connection_dialog.h"
#include "base/detached_task.h"
#include "ui/components/form_rows.h"

#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/components/progress_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace cirrodesk {

namespace {

} // namespace

// With a record the form is in edit mode and keeps two copies: _original stays as it was opened,
// to find the listed record and recognise an unchanged name, while _info follows the input.
// _testPassed starts false in both modes, so even an untouched record needs a test before it can
// be saved.
NewConnectionDialog::NewConnectionDialog(std::optional<ConnectionInfo> record, StoreAction store, QWidget* parent)
    : QDialog(parent)
    , _store(std::move(store))
{
    if (record) {
        _original.emplace();
        _original->copy(*record);
        _info.copy(*record);
    }
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(isEditMode() ? l.editConnection() : l.newConnection());

    auto* outer = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout();
    auto* title = plainTextLabel(isEditMode() ? l.editConnection() : l.newConnection(), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    _close = new QToolButton(this);
    _close->setAutoRaise(true);
    _close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 20));
    _close->setToolTip(textsOf(_close).close());
    _close->setAccessibleName(textsOf(_close).close());
    _close->setObjectName(QStringLiteral("newConnectionClose"));
    connect(_close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(_close);
    outer->addLayout(titleRow);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(400);
    // The content is 400 wide and the horizontal bar is off, so the width of the vertical bar is
    // added. Without it that bar would cover part of the fields with no way to scroll to them.
    scroll->setMinimumWidth(400 + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(380);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The field's parent is the row that addField made with its label and notice, so the row goes
    // into the layout, not the bare field.
    _name = addField(l.displayName(), _info.displayName(), false);
    form->addWidget(_name->parentWidget());
    _address = addField(l.remoteAddress(), _info.remoteAddress(), false);
    form->addWidget(_address->parentWidget());
    _clearTextWarning = plainTextLabel(l.connectionCredentialsInClear(), content);
    _clearTextWarning->setObjectName(QStringLiteral("clearTextWarning"));
    QPalette warningPalette = _clearTextWarning->palette();
    warningPalette.setColor(QPalette::WindowText, theme.color(ColorRole::error));
    _clearTextWarning->setPalette(warningPalette);
    form->addWidget(_clearTextWarning);

    _account = new QCheckBox(noMnemonic(l.thisConnectionUsesAnAccount()), content);
    _account->setChecked(_info.useAccount);
    form->addWidget(_account);
    _ssl = new QCheckBox(noMnemonic(l.disableSSLVerification()), content);
    _ssl->setChecked(_info.disableSSLVerification);
    form->addWidget(_ssl);

    // Both account rows live in one widget, so refresh can hide them together. Hiding keeps their
    // text, and _info keeps the user name and password while the account box is off.
    _accountFields = new QWidget(content);
    auto* accountLayout = new QVBoxLayout(_accountFields);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    _user = addField(l.userName(), _info.userName(), false);
    accountLayout->addWidget(_user->parentWidget());
    _password = addField(l.password(), _info.password(), true);
    accountLayout->addWidget(_password->parentWidget());
    form->addWidget(_accountFields);
    form->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _test = new QPushButton(noMnemonic(l.testConnection()), this);
    _test->setFlat(true);
    _save = new QPushButton(noMnemonic(l.save()), this);
    _save->setFlat(true);
    buttons->addWidget(_test);
    buttons->addWidget(_save);
    outer->addLayout(buttons);

    // The signals are connected after the fields and boxes got their first values. Were the
    // certificate box connected before its setChecked, opening a record with verification disabled
    // would count as an edit and clear the record's stored certificate.
    for (QLineEdit* field : { _name, _address, _user, _password })
        connect(field, &QLineEdit::textChanged, this, [this, field] { fieldEdited(field); });
    connect(_account, &QCheckBox::toggled, this, [this](bool on) {
        _info.useAccount = on;
        invalidateTest();
        refresh();
    });
    connect(_ssl, &QCheckBox::toggled, this, [this](bool on) {
        _info.disableSSLVerification = on;
        // A certificate accepted under the old setting is not carried over.
        _info.setCertificateSha256(QString());
        invalidateTest();
        refresh();
    });
    connect(_test, &QPushButton::clicked, this,
            [this] { runDetached(test(), QStringLiteral("Testing a connection")); });
    connect(_save, &QPushButton::clicked, this, [this] { runDetached(save(), QStringLiteral("Saving a connection")); });
    refresh();
}

// Makes a row of label, input and "required" notice, and returns the input. The row starts as a
// child of the dialog and moves to the proper parent when the caller puts it into a layout. The
// notice's visibility is left to refresh, which the constructor calls at its end.
QLineEdit* NewConnectionDialog::addField(const QString& label, const QString& text, bool obscured)
{
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(plainTextLabel(label, row));
    auto* field = new QLineEdit(text, row);
    field->setAccessibleName(label);
    if (obscured)
        field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* required = plainTextLabel(textsOf(this).thisFieldIsRequired(), row);
    QPalette palette = required->palette();
    palette.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::error));
    required->setPalette(palette);
    layout->addWidget(required);
    // This map is how refresh and requiredLabel find the notice of a field; a field missing here
    // would show its notice all the time.
    _required.insert(field, required);
    return field;
}

// Gives null for a field that addField did not create.
QLabel* NewConnectionDialog::requiredLabel(QLineEdit* field) const
{
    return _required.value(field);
}

// Copies one field into _info, then drops the test result and refreshes. The order matters,
// because refresh reads the address from _info for the clear-text warning.
void NewConnectionDialog::fieldEdited(QLineEdit* field)
{
    const QString text = field->text();
    if (field == _name) {
        _info.setDisplayName(text);
    } else if (field == _address) {
        // The comparison must come before the new address is stored. Afterwards both texts would
        // be equal and the certificate of the former server would stay in the record.
        if (text != _info.remoteAddress())
            _info.setCertificateSha256(QString()); // another server, another certificate
        _info.setRemoteAddress(text);
    } else if (field == _user) {
        _info.setUserName(text);
    } else if (field == _password) {
        _info.setPassword(text);
    }
    invalidateTest();
    refresh();
}

// Works on two cases at once: clearing _testPassed blocks save after a finished test, and raising
// _edits outdates one still running. If a test began at _edits 3 and a key press makes it 4, its
// answer is dropped.
void NewConnectionDialog::invalidateTest()
{
    ++_edits;
    _testPassed = false;
}

// Derives the visible notices from the current state, so it can be called at any time. A notice
// shows for a text of length zero; a single space already hides it. Notices inside the account
// rows stay unseen while those rows are hidden.
void NewConnectionDialog::refresh()
{
    for (auto it = _required.cbegin(); it != _required.cend(); ++it)
        it.value()->setVisible(it.key()->text().isEmpty());
    _accountFields->setVisible(_info.useAccount);
    _clearTextWarning->setVisible(credentialsTravelInClear(_info.remoteAddress(), _info.useAccount));
}

// Compares exactly, so "Home" and "home" are different names. In edit mode the record's own name
// is found in the list too, which is why save tests for an unchanged name before asking here.
bool NewConnectionDialog::isDuplicateDisplayName(const QString& name) const
{
    const ConnectionController& controller = ConnectionController::instance();
    if (name == ConnectionInfo::kEmbeddedDisplayName)
        return true;
    // There may be no internal connection, so the pointer is checked before its name is read. Its
    // name is compared besides the fixed one because the two need not be equal.
    if (const ConnectionPtr embedded = controller.internalConnection(); embedded && embedded->displayName() == name)
        return true;
    for (const ConnectionPtr& connection : controller.connections()) {
        if (connection->displayName() == name)
            return true;
    }
    return false;
}

QCoro::Task<bool> NewConnectionDialog::openAndWait(QWidget* context, std::optional<ConnectionInfo> record,
                                                   StoreAction store)
{
    // Without a context the main page becomes the parent. The dialog deletes itself on closing, so
    // nothing after the wait may use the pointer; the result code is all that is read.
    auto* dialog = new NewConnectionDialog(std::move(record), std::move(store),
                                           context ? context : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await presentAndWait(dialog);
    co_return result == QDialog::Accepted;
}

// Probes the daemon with the current input and records the outcome. It ends without a message when
// the dialog is gone or the form was edited during the wait. A failed answer still updates the
// system and version, but not the certificate.
QCoro::Task<void> NewConnectionDialog::test()
{
    if (_busy)
        co_return;
    logUsageEvent(QStringLiteral("click_test_connection"));
    const QPointer<NewConnectionDialog> self(this);
    _busy = true;
    const quint64 edits = _edits;
    // The request gets its own copy, which also brings back the system, version and certificate.
    // Typing during the test therefore cannot alter the request, and a dropped answer leaves _info
    // untouched.
    auto probe = std::make_shared<ConnectionInfo>();
    probe->copy(_info);
    GetVersionResult result;
    {
        // This callback is the one place in test that releases _busy. It goes through the guarded
        // pointer because the dialog may have been deleted by then. The block ends the scope
        // before a message dialog is shown.
        const LoadingDialogScope loading([self] {
            if (self)
                self->_busy = false;
        });
        result = co_await API::getVersion(probe, QPointer<QObject>(this));
    }
    if (!self)
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    if (self->_edits != edits)
        co_return; // the form changed while the test ran; its answer is about older input
    self->_info.setOs(probe->os());
    self->_info.setRcloneVersion(probe->rcloneVersion());
    // An answer alone is not enough: a reply with status 401 is answered but fails, and its
    // message is shown, or the general text when it has none.
    const bool passed = result.answered && result.statusCode == 200;
    if (passed) {
        // Set directly and not through a form handler, so storing the certificate does not count
        // as an edit and the test stays valid for save.
        self->_info.setCertificateSha256(probe->certificateSha256());
        self->_testPassed = true;
        co_await showMessageDialog(l.connectionTest(), l.successfullyConnected());
    } else {
        self->_testPassed = false;
        co_await showMessageDialog(l.connectionTest(), result.message.value_or(l.failedToConnect()));
    }
}

// Checks in order for a passed test, a name and a free name, and each refusal leaves the form
// open. _busy is taken after these checks, so a refused attempt has nothing to release.
QCoro::Task<void> NewConnectionDialog::save()
{
    if (_busy)
        co_return;
    const AppLocalizations& l = textsOf(this);
    if (!_testPassed) {
        co_await showMessageDialog(l.saveError(), l.testConnectionMustBeSuccessful());
        co_return;
    }
    const QString name = _info.displayName();
    if (name.isEmpty()) {
        co_await showMessageDialog(l.saveError(), l.displayNameRequired());
        co_return;
    }
    // Editing "Home" without renaming it would find "Home" in the list and be refused as a
    // duplicate, so an unchanged name skips that check.
    const bool keepsName = isEditMode() && name == _original->displayName();
    if (!keepsName && isDuplicateDisplayName(name)) {
        co_await showMessageDialog(l.saveError(), l.displayNameExists());
        co_return;
    }
    const QPointer<NewConnectionDialog> self(this);
    _busy = true;
    ConnectionInfo record;
    record.copy(_info);
    bool stored = false;
    if (isEditMode()) {
        // The listed record by its (unique) name: its version and system may
        // have been read again since the form opened, and an edit must not be
        // lost for that.
        ConnectionInfo previous;
        // The record as it was opened is the fallback when no listed connection carries its name
        // any more.
        previous.copy(*_original);
        for (const ConnectionPtr& listed : ConnectionController::instance().connections()) {
            if (listed->displayName() == _original->displayName()) {
                previous.copy(*listed);
                break;
            }
        }
        stored = co_await ConnectionController::instance().editConnection(previous, record);
    } else {
        stored = co_await _store(record);
    }
    // The dialog may have been closed and deleted while the record was stored; no member may be
    // used before this check.
    if (!self)
        co_return;
    self->_busy = false;
    // The name can be taken by another connection between the first check and the storing. The
    // form then stays open for another name, with _busy already released. An unchanged name is
    // left out because it matches its own listed record.
    if (!stored && self->isDuplicateDisplayName(name) && !keepsName) {
        co_await showMessageDialog(l.saveError(), l.displayNameExists());
        co_return;
    }
    // Accepting is what openAndWait reports as true; the close button rejects and gives false.
    self->accept();
}

} // namespace cirrodesk
