/*
 * Builds the dialog that lists the embedded and the external rclone connections, and connects,
 * adds, edits and deletes them. The controller's changed signal and finished operations lead to
 * rebuild, which replaces the cards with new ones made from the controller's records. The
 * operations are coroutines that clicks start detached. The dialog can be destroyed while one of
 * them waits, so after a wait they reach it through a QPointer and use the controller's instance
 * and the main page. Connecting asks for the daemon's version first, and the selection changes
 * only after an answer with status 200 and a yes from confirmSwitch.
 */
#include "ui/connections/connection_manager_dialog.h"
#include "ui/components/form_rows.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/progress_dialog.h"
#include "ui/components/transient_notice.h"
#include "ui/components/widget_disposal.h"
#include "ui/connections/new_connection_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QFrame* connectionManagerDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

void connectionManagerClear(QLayout* layout)
{
    // A rebuild can come from a button of the card it removes (a delete that
    // ends at once), so the old cards are only detached here.
    dropLayoutItemsLater(layout);
}

} // namespace

// Lays out the fixed parts once; the selected line, the embedded host and the list host are filled
// by rebuild.
ConnectionManagerDialog::ConnectionManagerDialog(QWidget* parent)
    : QDialog(parent)
    , _controller(ConnectionController::instance())
{
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(l.rcloneConnections());
    resize(500, 650);

    auto* outer = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout();
    auto* title = plainTextLabel(l.rcloneConnections(), this, true);
    QFont titleFont = title->font();
    // Relative to the label's own font: 10 points become 12.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 20));
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    outer->addLayout(titleRow);

    _selected = plainTextLabel(QString(), this, true);
    outer->addWidget(_selected);
    _selectedDivider = connectionManagerDivider(this);
    outer->addWidget(_selectedDivider);

    // A bare layout that keeps the embedded card's place above the divider while rebuild empties
    // and refills it.
    _embeddedHost = new QVBoxLayout();
    outer->addLayout(_embeddedHost);
    outer->addWidget(connectionManagerDivider(this));
    outer->addWidget(plainTextLabel(l.externalRcloneList(), this, true));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    _listHost = new QVBoxLayout(list);
    _listHost->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(list);
    // The stretch gives the list the spare height, and cards that do not fit scroll, so the
    // buttons below stay in view.
    outer->addWidget(scroll, 1);

    _newConnection = new QPushButton(noMnemonic(l.newConnection()), this);
    _newConnection->setObjectName(QStringLiteral("newConnection"));
    connect(_newConnection, &QPushButton::clicked, this, [this] { runDetached(addConnection(), QStringLiteral("New connection")); });
    outer->addWidget(_newConnection);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    auto* closeButton = new QPushButton(noMnemonic(l.close()), this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(closeButton);
    outer->addLayout(actions);

    // Connected before the reload starts, so that a change signalled during it is shown. The
    // direct rebuild fills the dialog with what the controller holds already, without waiting for
    // the reload.
    connect(&_controller, &ConnectionController::changed, this, &ConnectionManagerDialog::rebuild);
    rebuild();
    // The records as stored, with the embedded daemon's version asked again.
    runDetached(_controller.init(), QStringLiteral("Reloading the connections"));
}

// The dialog deletes itself when it closes, so the returned pointer is good only until then; a
// caller that keeps it longer needs a QPointer.
ConnectionManagerDialog* ConnectionManagerDialog::show(QWidget* context)
{
    logUsageEvent(QStringLiteral("show_connection_manager_dlg"));
    auto* dialog = new ConnectionManagerDialog(context ? context : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

// Display names serve as identity here, as in confirmSwitch: another object with the selected
// record's name counts as selected too. Without a selection the answer is false.
bool ConnectionManagerDialog::standsForSelected(const ConnectionInfo& record) const
{
    const ConnectionPtr selected = _controller.selectedConnection();
    return selected && selected->displayName() == record.displayName();
}

// Draws everything anew from the controller instead of patching single cards, so it can be called
// at any time after the constructor made the hosts, and calling it twice in a row gives the same
// view.
void ConnectionManagerDialog::rebuild()
{
    const AppLocalizations& l = textsOf(this);
    const ConnectionPtr selected = _controller.selectedConnection();
    _selected->setVisible(selected != nullptr);
    _selectedDivider->setVisible(selected != nullptr);
    // Without a selection the label keeps its old text, unseen because it was hidden above.
    if (selected)
        _selected->setText(l.selected() + QStringLiteral(": ") + selected->displayName());

    connectionManagerClear(_embeddedHost);
    if (const ConnectionPtr embedded = _controller.internalConnection())
        _embeddedHost->addWidget(buildCard(embedded, true, standsForSelected(*embedded)));

    connectionManagerClear(_listHost);
    for (const ConnectionPtr& record : _controller.connections())
        _listHost->addWidget(buildCard(record, false, standsForSelected(*record)));
    // Clearing the list took the previous stretch away as well, so it is added again each time,
    // after the cards, to hold a short list at the top.
    _listHost->addStretch();
}

// The object names given to the buttons here are the keys by which embeddedConnectButton and
// cardButton find them; a change to their form has to be made in those methods too.
QWidget* ConnectionManagerDialog::buildCard(const ConnectionPtr& record, bool embedded, bool isSelected)
{
    const AppLocalizations& l = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    const QString name = record->displayName();
    const ConnectionPtr selected = _controller.selectedConnection();
    if (embedded) {
        layout->addWidget(plainTextLabel(l.embeddedRclone(), body, true));
        layout->addWidget(plainTextLabel(l.address() + QStringLiteral(": ") + record->remoteAddress(), body));
    } else {
        auto* title = plainTextLabel(name, body, true);
        title->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title);
        layout->addWidget(plainTextLabel(l.address() + QStringLiteral(" : ") + record->remoteAddress(), body));
        layout->addWidget(plainTextLabel(l.userNameLabel() + QStringLiteral(": ") + record->userName(), body));
    }
    layout->addWidget(
        plainTextLabel(QStringLiteral("Rclone ") + l.version() + QStringLiteral(": ") + record->rcloneVersion(), body));

    auto* buttons = new QHBoxLayout();
    // An external card reads as connected once it is the selected one. The embedded card needs the
    // selection's connected flag as well: selected with the flag off, it still offers to connect,
    // and connectEmbedded applies the same test before it returns early.
    const bool connected = embedded ? isSelected && selected && selected->connected : isSelected;
    auto* connectButton = new QPushButton(noMnemonic(connected ? l.connected() : l.connect()), body);
    buttons->addWidget(connectButton);
    if (embedded) {
        connectButton->setObjectName(QStringLiteral("embedded:connect"));
        connect(connectButton, &QPushButton::clicked, this,
                [this] { runDetached(connectEmbedded(), QStringLiteral("Connecting to embedded rclone")); });
    } else {
        connectButton->setObjectName(QStringLiteral("connect:") + name);
        auto* edit = new QPushButton(noMnemonic(l.edit()), body);
        edit->setObjectName(QStringLiteral("edit:") + name);
        auto* remove = new QPushButton(noMnemonic(l.delete_()), body);
        remove->setObjectName(QStringLiteral("delete:") + name);
        buttons->addWidget(edit);
        buttons->addWidget(remove);
        // The lambdas copy the ConnectionPtr. The parameter is a reference into what rebuild is
        // looping over and must not be used after this method returns.
        connect(connectButton, &QPushButton::clicked, this,
                [this, record] { runDetached(connectExternal(record), QStringLiteral("Connecting")); });
        connect(edit, &QPushButton::clicked, this,
                [this, record] { runDetached(editConnection(record), QStringLiteral("Editing a connection")); });
        connect(remove, &QPushButton::clicked, this,
                [this, record] { runDetached(deleteConnection(record), QStringLiteral("Deleting a connection")); });
    }
    layout->addLayout(buttons);

    CustomContainerInDlg::Decoration decoration = CustomContainerInDlg::cardDecoration();
    if (isSelected) {
        decoration.fill = theme.color(ColorRole::surfaceContainerHigh, ColorRole::surface);
        decoration.border = theme.color(ColorRole::primary);
        decoration.radius = 12;
    }
    auto* card = new CustomContainerInDlg(body, decoration, QMargins(8, 8, 8, 8));
    card->setProperty("selectedCard", isSelected);
    return card;
}

// Null when the controller has no embedded record, since rebuild makes no embedded card then.
QPushButton* ConnectionManagerDialog::embeddedConnectButton() const
{
    return findChild<QPushButton*>(QStringLiteral("embedded:connect"));
}

// Puts the key together as buildCard does: action "edit" and name "nas" look for "edit:nas". Null
// when no button has that name.
QPushButton* ConnectionManagerDialog::cardButton(const QString& displayName, const QString& action) const
{
    return findChild<QPushButton*>(action + QLatin1Char(':') + displayName);
}

// Reads the controller's list, not the widgets, in the order in which rebuild adds the cards; the
// embedded card is not among them.
QStringList ConnectionManagerDialog::cardNames() const
{
    QStringList names;
    for (const ConnectionPtr& record : _controller.connections())
        names.append(record->displayName());
    return names;
}

std::optional<QString> ConnectionManagerDialog::connectionFailureText(const AppLocalizations& texts,
                                                                       const GetVersionResult& result)
{
    // Without an HTTP answer the transport says why (refused, time-out, a
    // certificate other than the one accepted before): that reason follows
    // the general advice. An answer with an error status keeps the advice.
    if (result.answered || !result.message || result.message->trimmed().isEmpty())
        return std::nullopt;
    // A message " refused " gives the advice, an empty line and "refused".
    return texts.unableToConnectPleaseCheck() + QStringLiteral("\n\n") + result.message->trimmed();
}

// Touches no member and takes its parent from DialogPresenter, because the connecting coroutines
// call it when their dialog may be gone. An empty errorMessage falls back to the general advice.
void ConnectionManagerDialog::showConnectionFailedDialog(const std::optional<QString>& errorMessage)
{
    logUsageEvent(QStringLiteral("show_connection_failed_dlg"));
    const AppLocalizations& l = textsOf();
    showAlertDialog(l.close(), errorMessage.value_or(l.unableToConnectPleaseCheck()), DialogPresenter::mainPage(),
                    l.connectionFailed());
}

// Like the failure dialog, it works on the main page rather than on this dialog; without a main
// page the text is not shown.
void ConnectionManagerDialog::showResultNotice(const QString& text)
{
    if (QWidget* page = DialogPresenter::mainPage())
        showTransientNotice(page, text);
}

// Answers whether the selection may move to targetName. It asks only when another connection is
// selected, schedules are active and the dialog is still on screen; in the other cases it answers
// true unasked. The dialog comes in as a QPointer because it can be destroyed during either wait.
QCoro::Task<bool> ConnectionManagerDialog::confirmSwitch(QPointer<ConnectionManagerDialog> self, QString targetName)
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected || selected->displayName() == targetName)
        co_return true;
    const int count = co_await activeScheduleCount();
    // Tested after the wait, since the dialog may have closed while the schedules were counted.
    // With two active schedules and a closed dialog the switch goes on without a question.
    if (count <= 0 || !self || !self->isVisible())
        co_return true;
    const AppLocalizations& l = textsOf(self.data());
    QList<ButtonAction> buttons;
    buttons.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    buttons.append(ButtonAction::closing(l.connectionSwitchProceed(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(
        l.connectionSwitchScheduleWarningTitle(), l.connectionSwitchScheduleWarningBody(count), buttons);
    // A question closed without an answer counts as cancel.
    co_return answer && answer->toBool();
}

// Starts the embedded daemon if needed, checks that it answers, then selects it. Returns at once
// while another connect is under way, without an embedded record, or when that record is already
// selected and connected. _busy is shared with connectExternal, so the two exclude each other.
QCoro::Task<void> ConnectionManagerDialog::connectEmbedded()
{
    const ConnectionPtr embedded = _controller.internalConnection();
    const ConnectionPtr selected = _controller.selectedConnection();
    if (_busy || !embedded || (standsForSelected(*embedded) && selected && selected->connected))
        co_return;
    logUsageEvent(QStringLiteral("click_connect_connection"));
    const QPointer<ConnectionManagerDialog> self(this);
    _busy = true;
    EmbeddedStartAttempt attempt;
    GetVersionResult result;
    ConnectionPtr target;
    {
        // The block ends the scope before any result is shown. Its callback is the one place in
        // this method that clears _busy, and it tests self because the dialog may be destroyed
        // during the waits below.
        const LoadingDialogScope loading([self] {
            if (self)
                self->_busy = false;
        });
        attempt = co_await ensureEmbeddedRunning();
        // The record may have moved to another port meanwhile.
        target = ConnectionController::instance().internalConnection();
        if (target)
            result = co_await API::getVersion(target, QPointer<QObject>(self.data()));
    }
    // self comes before the call, as the dialog may no longer exist after the waits.
    if (attempt.attempted && self && self->isVisible())
        afterEmbeddedStart();
    const AppLocalizations& l = textsOf();
    // target is tested first: when it is null no request was made and result holds only its
    // defaults. A 401 counts as answered, so it fails on the status and connectionFailureText adds
    // no reason to the advice.
    if (!target || !result.answered || result.statusCode != 200) {
        showResultNotice(l.failedToConnect());
        showConnectionFailedDialog(target ? connectionFailureText(l, result) : std::nullopt);
        co_return;
    }
    showResultNotice(l.successfullyConnected());
    // The success notice tells only that the daemon answered; a refusal here leaves the old
    // selection in place.
    if (!co_await confirmSwitch(self, target->displayName()))
        co_return;
    // Goes through instance() and not _controller, which is gone with the dialog. The selection is
    // made even if the dialog was closed meanwhile; only the rebuild depends on it.
    ConnectionController::instance().setSelectedConnection(target);
    if (self)
        self->rebuild();
}

// Takes the record by value, so the coroutine has its own copy of the pointer when a rebuild drops
// the button, and the lambda with it, during a wait. The steps are those of connectEmbedded
// without the start of a daemon.
QCoro::Task<void> ConnectionManagerDialog::connectExternal(ConnectionPtr record)
{
    if (_busy || !record)
        co_return;
    logUsageEvent(QStringLiteral("click_connect_connection"));
    const QPointer<ConnectionManagerDialog> self(this);
    _busy = true;
    // Copied before the request, which can change the fingerprint on the record. Empty before and
    // filled after means the connections are saved below; the same value before and after means no
    // save.
    const QString pinBefore = record->certificateSha256();
    GetVersionResult result;
    {
        const LoadingDialogScope loading([self] {
            if (self)
                self->_busy = false;
        });
        result = co_await API::getVersion(record, QPointer<QObject>(self.data()));
    }
    const AppLocalizations& l = textsOf();
    if (!result.answered || result.statusCode != 200) {
        showResultNotice(l.failedToConnect());
        showConnectionFailedDialog(connectionFailureText(l, result));
        co_return;
    }
    ConnectionController& controller = ConnectionController::instance();
    // Reached only after a 200 answer, so a failed attempt saves nothing here. A record that left
    // the list during the request is not a reason to save either.
    if (record->certificateSha256() != pinBefore && controller.connections().contains(record))
        co_await controller.saveConnections(); // a record of an earlier version pinned on first use
    showResultNotice(l.successfullyConnected());
    if (!co_await confirmSwitch(self, record->displayName()))
        co_return;
    controller.setSelectedConnection(record);
    if (self)
        self->rebuild();
}

QCoro::Task<void> ConnectionManagerDialog::addConnection()
{
    logUsageEvent(QStringLiteral("click_new_connection"));
    const QPointer<ConnectionManagerDialog> self(this);
    // The lambda captures nothing and hands the controller's task on without being a coroutine
    // itself, so nothing of this dialog has to outlive the wait.
    const bool saved = co_await NewConnectionDialog::openAndWait(
        this, std::nullopt, [](ConnectionInfo record) -> QCoro::Task<bool> {
            return ConnectionController::instance().addConnection(std::move(record));
        });
    if (saved && self)
        self->rebuild();
}

QCoro::Task<void> ConnectionManagerDialog::editConnection(ConnectionPtr record)
{
    if (!record)
        co_return;
    logUsageEvent(QStringLiteral("click_edit_connection"));
    const QPointer<ConnectionManagerDialog> self(this);
    // Passes the record's values to start from and an empty callback, where addConnection passes
    // none and a callback that stores the new record.
    const bool saved = co_await NewConnectionDialog::openAndWait(this, *record, {});
    if (saved && self)
        self->rebuild();
}

// Refuses to delete the selected connection, and tests that twice: before the question, to spare
// the user a pointless one, and after it.
QCoro::Task<void> ConnectionManagerDialog::deleteConnection(ConnectionPtr record)
{
    if (!record)
        co_return;
    logUsageEvent(QStringLiteral("click_delete_connection"));
    const AppLocalizations& l = textsOf(this);
    if (standsForSelected(*record)) {
        showAlertDialog(l.ok(), l.cannotDeleteSelectedConnection(), DialogPresenter::mainPage(), l.error());
        co_return;
    }
    const QPointer<ConnectionManagerDialog> self(this);
    // Copied before the first wait, so that the question and the second test speak of the same
    // name even if the record is renamed meanwhile.
    const QString name = record->displayName();
    const int jobs = co_await jobCountOfConnection(name);
    QList<ButtonAction> buttons;
    buttons.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    buttons.append(ButtonAction::closing(l.delete_(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(
        l.connectionDeleteConfirmTitle(), l.connectionDeleteConfirmBody(name, jobs), buttons);
    // Closing the question without a choice keeps the connection, as cancel does.
    if (!answer || !answer->toBool())
        co_return;
    ConnectionController& controller = ConnectionController::instance();
    // The selection may have changed while the question was open.
    const ConnectionPtr selected = controller.selectedConnection();
    // Repeats the comparison of standsForSelected by hand, because that method needs the dialog,
    // which may be gone by now.
    if (selected && selected->displayName() == name) {
        showAlertDialog(l.ok(), l.cannotDeleteSelectedConnection(), DialogPresenter::mainPage(), l.error());
        co_return;
    }
    co_await controller.removeConnection(*record);
    if (self)
        self->rebuild();
}

} // namespace cirrodesk
