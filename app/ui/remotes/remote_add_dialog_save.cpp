// Validation and saving: whether the form may be saved, the stored remote
// read for an edit, the save through rclone's configuration dialogue, the
// command-line way, and the entry points that open the form.

#include "ui/remotes/remote_add_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_controller.h"
#include "remotes/rclone_terminal_config.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/remotes/rclone_config_question_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

// The remote list reads every remote again; not awaited.
void reloadRemoteListDetached()
{
    // The lambda captures nothing, so its coroutine can go on after the temporary closure is gone.
    runDetached([]() -> QCoro::Task<void> { co_await FetchRemoteList::instance().fetchAllRemoteDetails(true); }(),
                QStringLiteral("reload the remote list"));
}

} // namespace

// The default offers a local path and ignores the suggested remote and folder. Its result has an
// empty remote name and is marked as local. The inner coroutine takes a guarded pointer as
// parameter, which is kept in the coroutine's own frame.
Hook<QCoro::Task<std::optional<PickedRemoteFolder>>(QWidget*, std::optional<QString>, QString)>
    RemoteAddDialog::Hooks::pickRemoteFolder { "RemoteAddDialog::Hooks::pickRemoteFolder",
                                               [](QWidget* parent, std::optional<QString>,
                                                  QString) -> QCoro::Task<std::optional<PickedRemoteFolder>> {
                                                   return [](QPointer<QWidget> parent)
                                                              -> QCoro::Task<std::optional<PickedRemoteFolder>> {
                                                       const std::optional<QString> path
                                                           = co_await FormPickers::pickPath(parent.data(), QString(), true);
                                                       if (!path)
                                                           co_return std::nullopt;
                                                       co_return PickedRemoteFolder { QString(), *path, true };
                                                   }(QPointer<QWidget>(parent));
                                               } };

// The default reports that no sign-in took place, which present passes on as false.
Hook<QCoro::Task<bool>(QWidget*)> RemoteAddDialog::Hooks::showPhotoLibrarySignIn {
    "RemoteAddDialog::Hooks::showPhotoLibrarySignIn", [](QWidget*) -> QCoro::Task<bool> { co_return false; }
};

// An edit keeps its own name, so it cannot clash. For a new remote the trimmed text is looked up:
// " photos " is checked as "photos", and a name of blanks alone does not count as taken.
bool RemoteAddDialog::nameTaken() const
{
    if (isEdit())
        return false;
    const QString name = _nameField->text().trimmed();
    return !name.isEmpty() && RemoteController::remoteNameExists(name);
}

bool RemoteAddDialog::saveAllowed() const
{
    // Without an entry (an edit whose configuration could not be read) there
    // is nothing to save.
    if (!_selected)
        return false;
    // The loading state is not part of this answer, so refreshSaveButton and savePressed both test
    // _loading themselves.
    return canSaveRemote(nameTaken(), &_selected->options, effectiveProviderType(), _nameField->text());
}

void RemoteAddDialog::refreshSaveButton()
{
    if (!_save)
        return;
    const AppLocalizations& texts = textsOf(this);
    // An empty name is reported ahead of a taken one. A name of blanks alone passes both tests and
    // shows no message; whether it may be saved is left to canSaveRemote.
    if (_nameField->text().isEmpty())
        _nameError->setText(texts.thisFieldIsRequired());
    else if (nameTaken())
        _nameError->setText(texts.createAsAliasFailedAlreadyExists());
    else
        _nameError->clear();
    _nameError->setVisible(!_nameError->text().isEmpty());
    _save->setEnabled(saveAllowed() && !_loading);
}

// Blocks or frees the form during a save. _loading has to be set before refreshSaveButton, which
// reads it, and the overlay is fitted again on each call because the dialog may have been resized.
// Once the dialog is closing, the call does nothing.
void RemoteAddDialog::setLoading(bool loading)
{
    if (_closing || !_overlay)
        return;
    _loading = loading;
    _overlay->setGeometry(rect());
    _overlay->setVisible(loading);
    _overlay->raise();
    refreshSaveButton();
}

QCoro::Task<void> RemoteAddDialog::loadStoredRemote(QPointer<RemoteAddDialog> self)
{
    if (!self || !self->isEdit())
        co_return;
    // The name is copied out because the dialog may be gone after either wait. Between the two
    // waits self is not touched, so one check after the second is enough.
    const QString name = *self->_inputs.editRemoteName;
    Providers& providers = Providers::instance();
    co_await providers.init();
    const json details = co_await API::fetchRemoteDetails(name);
    if (!self)
        co_return;
    // An answer that is not an object is replaced by an empty one, so the lookups below and the
    // later save request work on an object.
    self->_remoteDetails = details.is_object() ? details : json::object();
    const QList<NewRemoteProviderItem> items = providers.getNewRemoteProviderItems();
    QString header;
    const std::optional<int> index = editEntryIndex(items, self->_remoteDetails, &header);
    // With no matching provider entry nothing is selected, and saveAllowed refuses as long as
    // _selected is empty.
    if (!index) {
        self->refreshSaveButton();
        co_return;
    }
    // The entry is a clone, laid out and filled with the stored values before selectEntry receives
    // it, so the form starts from the remote's present configuration.
    NewRemoteProviderItem entry = deepCloneForDialog(items[*index]);
    layOutProviderOptions(entry.providerInfo, entry.options);
    fillOptionsFromStoredConfig(entry.options, self->_remoteDetails);
    self->selectEntry(std::move(entry), header);
    // This must follow selectEntry, because findOption searches the selected entry. A missing
    // option loads as an empty string.
    if (self->_upstreams) {
        const Option* upstreams = self->findOption(upstreamsOptionName());
        self->_upstreams->loadStoredValue(upstreams ? upstreams->value : QString());
    }
    self->refreshRows();
}

QCoro::Task<std::optional<QString>> RemoteAddDialog::askQuestion(QPointer<RemoteAddDialog> self,
                                                                 ConfigQuestionFields question,
                                                                 std::optional<QString> previousError)
{
    // A question needs a dialog that is there, visible and not closing. Otherwise the flow gets
    // nullopt, without a prompt.
    if (!self || !self->isVisible() || self->_closing)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking
        = RcloneConfigQuestionDialog::ask(QPointer<QWidget>(self.data()), previousError, question);
    co_return co_await std::move(asking);
}

// Takes a copy of the form, runs the save flow and then reloads the list. The save goes on if the
// dialog is destroyed meanwhile, so what is needed later is copied to locals first and self is
// tested after the wait. The result is true once the save succeeded, even if the reload then
// fails.
QCoro::Task<bool> RemoteAddDialog::savePressed(QPointer<RemoteAddDialog> self)
{
    if (!self || self->_loading || !self->saveAllowed())
        co_return false;
    RemoteSaveRequest request;
    request.name = self->_nameField->text();
    request.isEdit = self->isEdit();
    request.entry = *self->_selected;
    request.storedConfig = self->_remoteDetails;
    request.isInternal = selectedConnectionIsInternal();
    const std::function<void()> onAdded = self->_inputs.onNewRemoteAdded;
    const std::optional<int> panel = self->_inputs.openInPanelIndex;
    const bool isNew = !request.isEdit;
    const QString name = request.name;
    self->_remoteAuthLogged = false;
    self->setLoading(true);
    // The asker holds the guarded pointer, so a question that comes up after the dialog has gone
    // is answered with nullopt by askQuestion.
    const RemoteQuestionAsker ask = [self](ConfigQuestionFields question, std::optional<QString> previousError) {
        return askQuestion(self, std::move(question), std::move(previousError));
    };
    QCoro::Task<RemoteSaveOutcome> saving = RemoteSaveFlow::save(request, ask);
    const RemoteSaveOutcome outcome = co_await std::move(saving);
    if (self)
        self->setLoading(false);
    if (!outcome.isSaved()) {
        // This kind of failure still calls for a fresh list, and it does so even when the dialog
        // is no longer there to show the message.
        if (outcome.kind == RemoteSaveOutcome::Kind::signInRejectedKept)
            reloadRemoteListDetached();
        if (self && self->isVisible()) {
            const AppLocalizations& texts = textsOf(self.data());
            if (const std::optional<QString> message = remoteSaveFailureMessage(texts, outcome))
                showAlertDialog(texts.ok(), *message, self.data(), texts.error());
        }
        co_return false;
    }
    // A QCoro task starts when it is called, so the reload is already under way while the callback
    // runs and the dialog closes. It is awaited further down.
    QCoro::Task<bool> reload = FetchRemoteList::instance().fetchAllRemoteDetails(true);
    if (onAdded)
        onAdded();
    if (self) {
        // Set before done, so that setLoading and askQuestion do nothing from here on.
        self->_closing = true;
        self->done(QDialog::Accepted);
    }
    const bool loaded = co_await std::move(reload);
    // The explorer opens the remote only if it is new and the reload succeeded. This uses the
    // local copies, since the dialog may be deleted by now.
    if (isNew && loaded)
        ExplorerNavigation::openNewRemoteInExplorer(name, panel);
    co_return true;
}

QCoro::Task<void> RemoteAddDialog::useCli(QPointer<RemoteAddDialog> self)
{
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(self.data());
    const TerminalConfigLaunch launch = co_await RcloneTerminalConfig::launch();
    if (!self)
        co_return;
    if (!launch.started) {
        showAlertDialog(texts.ok(), texts.terminalLaunchFailed(launch.error), self.data(), texts.error());
        co_return;
    }
    AlertDialogOptions options;
    // Runs when the user confirms that the terminal work is finished. The list is reloaded even if
    // the form has gone meanwhile; the caller's callback and the closing need the form.
    options.onPressedCallback = [self] {
        reloadRemoteListDetached();
        if (!self)
            return;
        if (self->_inputs.onNewRemoteAdded)
            self->_inputs.onNewRemoteAdded();
        self->_closing = true;
        self->done(QDialog::Accepted);
    };
    showAlertDialog(texts.ok(), texts.clickOkWhenYouHaveCompletedTheConfiguration(), self.data(),
                    texts.configNewRemote(), options);
}

// Opens the form and reports how it ended: true for accepted, nullopt for closed in another way.
// False comes only from the sign-in branch, which shows no form.
QCoro::Task<std::optional<bool>> RemoteAddDialog::present(QPointer<QWidget> context, RemoteAddDialogInputs inputs)
{
    if (!inputs.editRemoteName && inputs.selectedNewRemoteProvider
        && inputs.selectedNewRemoteProvider->name == QStringLiteral("skyalbum")) {
        const bool signedIn = co_await Hooks::showPhotoLibrarySignIn(context.data());
        co_return signedIn ? std::optional(true) : std::optional(false);
    }
    auto* dialog = new RemoteAddDialog(std::move(inputs), context.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<RemoteAddDialog> guard(dialog);
    if (dialog->isEdit())
        QTimer::singleShot(0, dialog, [guard] {
            runDetached(loadStoredRemote(guard), QStringLiteral("read the remote's configuration"));
        });
    // The result comes from the wait, not from the dialog, which deletes itself on close.
    const int result = co_await presentAndWait(dialog);
    if (result == QDialog::Accepted)
        co_return true;
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> RemoteAddDialog::showNew(QPointer<QWidget> context, NewRemoteProviderItem provider,
                                                          std::optional<int> openInPanelIndex,
                                                          std::function<void()> onNewRemoteAdded)
{
    RemoteAddDialogInputs inputs;
    inputs.selectedNewRemoteProvider = std::move(provider);
    inputs.openInPanelIndex = openInPanelIndex;
    inputs.onNewRemoteAdded = std::move(onNewRemoteAdded);
    co_return co_await present(context, std::move(inputs));
}

QCoro::Task<std::optional<bool>> RemoteAddDialog::showEdit(QPointer<QWidget> context, QString remoteName,
                                                           std::function<void()> onSaved)
{
    RemoteAddDialogInputs inputs;
    inputs.editRemoteName = std::move(remoteName);
    // The callback uses the same field as for a new remote, so savePressed calls it after a
    // successful edit too.
    inputs.onNewRemoteAdded = std::move(onSaved);
    co_return co_await present(context, std::move(inputs));
}

} // namespace cirrodesk
