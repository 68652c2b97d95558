// The remote form over the real daemon's catalogue: the S3 layout, the Drive
// notice, union and combine rows, an edit that fills the stored values and
// saves only what changed, rclone's questions answered in the dialog, and the
// form in the interface language.
#include "ui/remotes/remote_add_dialog.h"

#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "ui/components/dialogs.h"
#include "ui/remotes/rclone_config_question_dialog.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include "support/queued_usage_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// Registers its own provider catalogue and remote list as the process-wide instances, so the forms
// are built from the options the daemon reports. gtest creates a new fixture object for each test,
// so no edited catalogue or list carries over to the next one.
class RemoteAddDialogTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so control comes back
        // here as if it had worked. Without this check the calls below would run against a daemon
        // that may not have started.
        if (HasFatalFailure())
            return;
        // Both instances are raw pointers to members of this fixture. They are set before the
        // first fetch and must be cleared in TearDown, before the members go away.
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        installRemoteListHooks();
        test::awaitTask(providers.init());
        // The list has to be filled before a form is opened: the S3 test types the name mem and
        // expects it to be refused as already taken.
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        // Cleared in the reverse order of SetUp and before the base class tears down, while the
        // members they point at are still alive.
        Providers::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    // Finds a catalogue entry by its provider key and returns a copy, so a test may change the
    // options without touching the catalogue. An unknown key records a failure and gives back an
    // empty item; ASSERT macros cannot be used here because the function returns a value.
    NewRemoteProviderItem entry(const char* key)
    {
        for (const NewRemoteProviderItem& item : providers.getNewRemoteProviderItems()) {
            if (item.providerInfo.provider == s(key))
                return item;
        }
        ADD_FAILURE() << "no entry " << key;
        return {};
    }
    // Sets the chosen provider only. The name of a remote to edit stays at its default, which is
    // what makes the dialog a form for a new remote; the edit tests fill editRemoteName instead.
    static RemoteAddDialogInputs newInputs(NewRemoteProviderItem item)
    {
        RemoteAddDialogInputs inputs;
        inputs.selectedNewRemoteProvider = std::move(item);
        return inputs;
    }
    // Replaces the content of a field through key events, as a user would. QLineEdit::setText
    // would not emit textEdited, so a form listening to that signal would miss the change. A null
    // field fails the test but leaves only this helper; the caller runs on.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_TRUE(field);
        // Selecting everything first makes the first key overwrite the old text. Without it,
        // typing bucket over mem would give membucket.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    FetchRemoteList list;
    Providers providers;
};

// Walks one form from opening to a valid name: the order of the options, the fixed provider, the
// advanced switch, the name check, then the two ways of setting a region, by picker and by typing.
TEST_F(RemoteAddDialogTest, S3LayoutFixedProviderAndTheSaveButton)
{
    RemoteAddDialog dialog(newInputs(entry("AWS")));
    dialog.resize(900, 760);
    dialog.show();
    // rclone lists some options once per provider: the first of each name.
    QStringList order = dialog.optionOrder();
    order.removeDuplicates();
    // mid() on a shorter list returns fewer entries without complaint, so the length is asserted
    // before the first five names are compared.
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order.mid(0, 5), (QStringList { s("provider"), s("access_key_id"), s("secret_access_key"), s("region"),
                                              s("no_check_bucket") }));
    EXPECT_EQ(dialog.optionField(s("provider"))->text(), s("AWS"));
    EXPECT_TRUE(dialog.optionField(s("provider"))->isReadOnly());
    EXPECT_FALSE(dialog.optionButton(s("provider"))) << "a fixed value has no picker";
    EXPECT_TRUE(dialog.isOptionShown(s("region")));
    // acl is an advanced option: hidden at first, shown when the switch goes on, and expected to
    // be hidden again once it goes off.
    EXPECT_FALSE(dialog.isOptionShown(s("acl")));
    dialog.setShowAdvanced(true);
    EXPECT_TRUE(dialog.isOptionShown(s("acl")));
    dialog.setShowAdvanced(false);

    // The name alone drives the button here. Empty gives the required message, mem gives the
    // already-exists message, three spaces and bucket are accepted. The check for an empty name
    // therefore must not trim its input.
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    EXPECT_EQ(dialog.nameError()->text(), textsOf().thisFieldIsRequired());
    type(dialog.nameField(), s("mem"));
    EXPECT_EQ(dialog.nameError()->text(), textsOf().createAsAliasFailedAlreadyExists());
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    type(dialog.nameField(), s("   "));
    EXPECT_TRUE(dialog.saveButton()->isEnabled()) << "a name of spaces is not empty";
    type(dialog.nameField(), s("bucket"));
    EXPECT_TRUE(dialog.saveButton()->isEnabled());

    // The region picker offers the examples tagged for AWS.
    ASSERT_TRUE(dialog.optionButton(s("region")));
    EXPECT_FALSE(dialog.examplesFor(s("region")).isEmpty());
    // Hands over a value as if the picker had returned it, so no picker dialog has to be opened
    // and answered.
    dialog.applyPickedValue(s("region"), s("eu-west-1"));
    EXPECT_EQ(dialog.optionField(s("region"))->text(), s("eu-west-1"));
    EXPECT_TRUE(dialog.isOptionShown(s("region")));
    // Typing into the region row edits the region option of this provider.
    type(dialog.optionField(s("region")), s("us-east-2"));
    const Option* region = nullptr;
    // The catalogue can hold several options called region, each for other providers, so a lookup
    // by name could return the wrong one. The loop looks for the value just typed instead, and the
    // check below it proves that the option which received us-east-2 is one that applies to AWS.
    for (const Option& option : dialog.selectedProvider()->options) {
        if (option.name == s("region") && option.value == s("us-east-2"))
            region = &option;
    }
    ASSERT_TRUE(region);
    EXPECT_TRUE(optionAppliesToProvider(region->provider, s("AWS")));

    // Laid out once the pending layout requests ran: the rows keep their height.
    QCoreApplication::sendPostedEvents();
    // More than one row can carry this object name, for the same reason as the options. The loop
    // keeps the visible one, and stays null if none is shown.
    QWidget* regionRow = nullptr;
    for (QWidget* row : dialog.findChildren<QWidget*>(s("optionRow_region")))
        regionRow = row->isVisible() ? row : regionRow;
    ASSERT_TRUE(regionRow);
    // A row lower than its size hint would mean that the layout squeezed the rows to fit the
    // window instead of letting the form scroll or grow.
    EXPECT_GE(regionRow->height(), regionRow->sizeHint().height());
    // Saves a picture of the form only when the environment variable names a file. The result of
    // the test does not depend on it.
    if (const QByteArray path = qgetenv("CIRRODESK_FORM_SCREENSHOT"); !path.isEmpty())
        dialog.grab().save(QString::fromLocal8Bit(path));
}

// Tab from the name walks the shown fields top to bottom, with at most a
// field's own buttons between two fields, then reaches the form's buttons.
TEST_F(RemoteAddDialogTest, TabRunsFromTheNameThroughTheShownFieldsInOrder)
{
    // Two forms with different sets of fields go through the same walk, each in a dialog of its
    // own.
    for (const char* key : { "sftp", "AWS" }) {
        SCOPED_TRACE(key);
        RemoteAddDialog dialog(newInputs(entry(key)));
        dialog.resize(900, 760);
        dialog.show();
        // Keyboard focus is only given to widgets of the active window. Until the window is
        // active, focusWidget() could be null and the Tab keys below would have no target.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QCoreApplication::sendPostedEvents();
        QList<QLineEdit*> expected;
        // The expected order is taken from the screen, not from a fixed list of names, so the test
        // holds when rclone adds options. The name field is left out because the walk starts
        // there.
        for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
            if (field != dialog.nameField() && field->isVisible())
                expected.append(field);
        }
        // findChildren returns the fields in the order of the object tree, which need not be the
        // order on screen. The fields sit in different parents, so each position is mapped to the
        // dialog before the heights are compared.
        std::stable_sort(expected.begin(), expected.end(), [&dialog](QLineEdit* a, QLineEdit* b) {
            return a->mapTo(&dialog, QPoint()).y() < b->mapTo(&dialog, QPoint()).y();
        });
        ASSERT_GE(expected.size(), 4);

        dialog.nameField()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), dialog.nameField());
        QList<QLineEdit*> visited;
        // An upper bound, so that a focus chain which never reaches the save button or the name
        // again ends the loop instead of hanging the test. With 5 fields it allows 28 steps, room
        // for several buttons per field.
        for (int step = 0; step < 4 * int(expected.size()) + 8; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            // Reaching the save button ends the walk normally. Coming back to the name means the
            // chain went full circle.
            if (focus == dialog.saveButton() || focus == dialog.nameField())
                break;
            if (auto* field = qobject_cast<QLineEdit*>(focus)) {
                visited.append(field);
                continue;
            }
            // Before the last field only a field's own picker or show toggle.
            if (visited.size() < expected.size()) {
                // Once the last field was visited this check no longer applies, since the form's
                // own buttons may then take the focus. Up to that point anything but a tool button
                // is a stop that does not belong between two fields.
                EXPECT_TRUE(qobject_cast<QToolButton*>(focus))
                    << "after " << visited.size() << " fields: " << focus->metaObject()->className() << " "
                    << focus->objectName().toStdString();
            }
        }
        // Comparing the whole lists catches a skipped field, one visited twice and a wrong order
        // alike.
        EXPECT_EQ(visited, expected);
        // Typing after a Tab lands in the next field.
        dialog.nameField()->setFocus();
        QTest::keyClick(dialog.nameField(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected.first());
    }
}

// Every text the form writes itself is in the interface language; only
// rclone's option names and help stay as rclone gives them.
TEST_F(RemoteAddDialogTest, TheSftpFormSpeaksTheInterfaceLanguage)
{
    // The language belongs to a process-wide instance. The guard puts English back on every way
    // out, including the early return of a failed ASSERT, so that later tests find the texts they
    // expect.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    const AppLocalizationsEn en;
    for (UILanguage language : { UILanguage::spanish, UILanguage::german }) {
        LocalizationScope::instance().applyUiLanguage(int(language));
        const AppLocalizations& texts = *LocalizationScope::instance().current();
        SCOPED_TRACE(texts.localeTag().toStdString());
        // The English texts of the catalogue that this language words otherwise.
        QSet<QString> englishOnly;
        for (const l10n::KeyInfo& key : l10n::catalogueKeys()) {
            // The accessors are called below with an empty argument list, so only plain getters
            // are compared and the other kinds of key are passed over.
            if (key.kind != l10n::KeyKind::getter)
                continue;
            const QString name = QString::fromLatin1(key.key);
            const auto englishText = l10n::callAccessor(en, name, {});
            // A text that reads the same in both languages is left out, since finding it on the
            // form would not show which language it came from.
            if (englishText && englishText != l10n::callAccessor(texts, name, {}))
                englishOnly.insert(*englishText);
        }
        // Fetched again for each language, after the switch, so that the form is built from an
        // entry taken under the language being tested.
        const NewRemoteProviderItem sftp = entry("sftp");
        QSet<QString> rclones;
        // The texts that may stay in English: each option's name, the same name with the star that
        // marks a required field, and its help.
        for (const Option& option : sftp.options)
            rclones << option.name << option.name + u'*' << option.help;

        RemoteAddDialog dialog(newInputs(sftp));
        dialog.resize(900, 760);
        dialog.show();
        dialog.setShowAdvanced(true);
        // Gathers what the form can show as text: labels, buttons, their tooltips and the
        // placeholders of the fields. The advanced options were opened first so that their rows
        // are covered too.
        QStringList shown;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            shown << label->text() << label->toolTip();
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            shown << button->text() << button->toolTip();
        for (const QLineEdit* field : dialog.findChildren<QLineEdit*>())
            shown << field->placeholderText();
        for (const QString& text : std::as_const(shown)) {
            // A text fails only if it is not one of rclone's and the catalogue words it
            // differently in this language. Texts unknown to both sets, such as stored values, are
            // ignored.
            if (!rclones.contains(text)) {
                EXPECT_FALSE(englishOnly.contains(text)) << "still English: " << text.toStdString();
            }
        }
        // The loop above would also pass on a form that shows nothing, so these texts must be
        // present in the translated wording. The name label carries the same star as a required
        // option.
        for (const QString& own : { texts.add(), texts.remoteName() + u'*', texts.addNewRemoteName(),
                                    texts.newRemoteNameMsg(), texts.hideAdvancedOptions(), texts.cancel(),
                                    texts.addRemote(), texts.launchCLITerminal(), texts.thisFieldIsRequired() }) {
            EXPECT_TRUE(shown.contains(own)) << own.toStdString();
        }
        // Makes sure that the password row has its show toggle; otherwise a missing tooltip below
        // could not be told from a missing button.
        QToolButton* reveal = dialog.findChild<QToolButton*>(s("optionReveal_pass"));
        ASSERT_TRUE(reveal);
        EXPECT_TRUE(shown.contains(texts.showSecretValue()));
    }
}

TEST_F(RemoteAddDialogTest, RclonesOwnDialogueIsOfferedOnlyForADaemonOfThisMachine)
{
    // Taken while the local daemon is selected: the catalogue is per connection.
    const NewRemoteProviderItem aws = entry("AWS");
    {
        // The dialog lives in its own block so that it is gone before the connection changes. It
        // has to be shown first, as isVisible() is false for any child of a hidden window.
        RemoteAddDialog dialog(newInputs(aws));
        dialog.show();
        ASSERT_TRUE(dialog.cliButton());
        EXPECT_TRUE(dialog.cliButton()->isVisible());
    }
    // Another machine's daemon: its configuration file is not this machine's.
    select(s("http://203.0.113.7:5572"));
    RemoteAddDialog dialog(newInputs(aws));
    dialog.show();
    ASSERT_TRUE(dialog.cliButton());
    // The button still exists for a remote daemon and is merely hidden, which is why its pointer
    // is asserted before its visibility is read.
    EXPECT_FALSE(dialog.cliButton()->isVisible());
}

// The notice depends on the client id being empty. The field is an advanced option, so the test
// has to open those before it can type into it, while a name is already enough to save.
TEST_F(RemoteAddDialogTest, DriveNoticeGoesAwayWithAClientId)
{
    RemoteAddDialog dialog(newInputs(entry("drive")));
    dialog.show();
    EXPECT_TRUE(dialog.showsNotice("driveClientIdNotice"));
    EXPECT_FALSE(dialog.showsNotice("googlePhotosClientIdNotice"));
    EXPECT_FALSE(dialog.isOptionShown(s("client_id"))) << "collapsed behind the advanced options";
    type(dialog.nameField(), s("gd"));
    EXPECT_TRUE(dialog.saveButton()->isEnabled()) << "a name alone suffices";
    dialog.setShowAdvanced(true);
    type(dialog.optionField(s("client_id")), s("1234.apps"));
    EXPECT_FALSE(dialog.showsNotice("driveClientIdNotice"));
}

// Edits rows in the upstreams editor and reads the result from the option they are written into.
// Combine rows pair a folder name with a remote path, union rows hold the path alone.
TEST_F(RemoteAddDialogTest, UnionAndCombineRowsWriteTheUpstreamsOption)
{
    RemoteAddDialog combine(newInputs(entry("combine")));
    combine.show();
    UpstreamsEditor* rows = combine.upstreamsEditor();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rowCount(), 1);
    type(combine.nameField(), s("both"));
    // The name is valid by now, so only the empty required option can be holding the button back.
    EXPECT_FALSE(combine.saveButton()->isEnabled()) << "upstreams is required";
    type(rows->combineDirField(0), s("Movies"));
    type(rows->combineRemoteField(0), s("mem:Media/Movies"));
    rows->addButton()->click();
    type(rows->combineDirField(1), s("My Docs"));
    // Stands in for the folder picker on the second row. The remote and the folder are joined to
    // mem:Documents, while the folder name typed before is kept.
    rows->applyPickedFolder(1, PickedRemoteFolder { s("mem"), s("Documents"), false });
    // The pointer is taken once and read again after the rows are removed, so the dialog has to
    // change this option in place rather than replace it.
    const Option* upstreams = combine.selectedProvider()->option(s("upstreams"));
    ASSERT_TRUE(upstreams);
    // A space separates the entries, so an entry that contains one is quoted as a whole: My Docs
    // and mem:Documents become "My Docs=mem:Documents", and Movies=mem:Media/Movies stays bare.
    EXPECT_EQ(upstreams->value, s("Movies=mem:Media/Movies \"My Docs=mem:Documents\""));
    EXPECT_TRUE(upstreams->modified);
    EXPECT_TRUE(combine.saveButton()->isEnabled());
    // Removing row 0 moves the second row up to index 0, so the same call twice empties the
    // editor. The option then becomes empty and the form cannot be saved.
    rows->removeUpstreamField(0);
    rows->removeUpstreamField(0);
    EXPECT_EQ(upstreams->value, QString());
    EXPECT_FALSE(combine.saveButton()->isEnabled());

    RemoteAddDialog unionForm(newInputs(entry("union")));
    unionForm.show();
    UpstreamsEditor* paths = unionForm.upstreamsEditor();
    ASSERT_TRUE(paths);
    type(paths->unionField(0), s("mem:A"));
    paths->addButton()->click();
    paths->applyPickedFolder(1, PickedRemoteFolder { s("mem"), s("Folder B"), false });
    // In a union row the quotes are part of the field's own text, so the value is simply the row
    // texts joined by a space.
    EXPECT_EQ(paths->unionField(1)->text(), s("\"mem:Folder B\""));
    EXPECT_EQ(unionForm.selectedProvider()->option(s("upstreams"))->value, s("mem:A \"mem:Folder B\""));
}

// Saving an edit must send only the options the user changed. The test shows this by changing
// another option on the daemon while the form is open and checking that the save does not put the
// old value back.
TEST_F(RemoteAddDialogTest, EditFillsStoredValuesAndSavesOnlyChanges)
{
    // obscure makes rclone store the password in its obscured form, and nonInteractive keeps the
    // call from waiting for answers to questions.
    ASSERT_TRUE(daemon
                    .call(s("config/create"),
                          json { { "name", "srv" },
                                 { "type", "sftp" },
                                 { "parameters", { { "host", "example.invalid" }, { "user", "me" }, { "pass", "pw" } } },
                                 { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    RemoteAddDialogInputs inputs;
    inputs.editRemoteName = s("srv");
    // The dialog is on the heap because it deletes itself when closed. The guard turns null at
    // that moment, so the test can tell a closed form from one still open.
    auto* dialog = new RemoteAddDialog(inputs);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<RemoteAddDialog> guard(dialog);
    dialog->show();
    EXPECT_TRUE(dialog->nameField()->isReadOnly());
    EXPECT_FALSE(dialog->saveButton()->isEnabled()) << "nothing to save before the configuration arrives";
    // The provider is not known from the inputs in an edit; it comes with the stored
    // configuration. Before this call there are no option fields to look at.
    test::awaitTask(RemoteAddDialog::loadStoredRemote(guard));
    ASSERT_TRUE(dialog->selectedProvider());
    EXPECT_EQ(dialog->optionField(s("host"))->text(), s("example.invalid"));
    // Filling in stored values must not count as an edit, otherwise the first save would write
    // every option back.
    for (const Option& option : dialog->selectedProvider()->options)
        EXPECT_FALSE(option.modified) << option.name.toStdString();
    const std::string storedPass = daemon.call(s("config/get"), json { { "name", "srv" } }).body.value("pass", "");
    // The form still shows example.invalid. If saving wrote all fields, that stale host would
    // replace elsewhere.invalid; since only user was typed into, only user may change.
    daemon.call(s("config/update"), json { { "name", "srv" }, { "parameters", { { "host", "elsewhere.invalid" } } } });
    type(dialog->optionField(s("user")), s("you"));
    ASSERT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_TRUE(test::awaitTask(RemoteAddDialog::savePressed(guard)));
    const json after = daemon.call(s("config/get"), json { { "name", "srv" } }).body;
    EXPECT_EQ(after.value("user", ""), "you");
    EXPECT_EQ(after.value("host", ""), "elsewhere.invalid");
    // The stored password is compared in its obscured form: a field nobody touched must leave it
    // exactly as it was.
    EXPECT_EQ(after.value("pass", ""), storedPass);
    // Deletion on close is posted as a deferred event, which is not handled by ordinary event
    // processing at this level. It is delivered by hand so that the guard is null when it is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard) << "the form closed after saving";
}

// Passwords and every other secret field (a name the secret rule matches, a
// stored OAuth token) are masked, each with its own show toggle; the other
// fields are shown in clear.
TEST_F(RemoteAddDialogTest, SecretFieldsAreMaskedWithAShowToggle)
{
    // Searches from the parent of the field rather than from the dialog, so a toggle counts only
    // if it sits beside that field. Gives null when the field or the toggle is missing.
    const auto toggleOf = [](const RemoteAddDialog& form, const char* name) -> QToolButton* {
        QLineEdit* field = form.optionField(s(name));
        return field ? field->parentWidget()->findChild<QToolButton*>(s("optionReveal_") + s(name)) : nullptr;
    };
    NewRemoteProviderItem aws = entry("AWS");
    for (Option& option : aws.options) {
        // As a newer rclone marks it.
        if (option.name == s("storage_class"))
            option.sensitive = true;
    }
    RemoteAddDialog dialog(newInputs(aws));
    dialog.show();
    dialog.setShowAdvanced(true);
    // storage_class is in this list because of the flag set above, so a secret can be recognised
    // by its flag as well as by its name.
    for (const char* name : { "secret_access_key", "access_key_id", "session_token", "sse_customer_key", "storage_class" }) {
        ASSERT_TRUE(dialog.optionField(s(name))) << name;
        EXPECT_EQ(dialog.optionField(s(name))->echoMode(), QLineEdit::Password) << name;
        EXPECT_TRUE(toggleOf(dialog, name)) << name;
    }
    for (const char* name : { "region", "endpoint", "acl" }) {
        ASSERT_TRUE(dialog.optionField(s(name))) << name;
        EXPECT_EQ(dialog.optionField(s(name))->echoMode(), QLineEdit::Normal) << name;
        EXPECT_FALSE(toggleOf(dialog, name)) << name;
    }
    QLineEdit* secret = dialog.optionField(s("secret_access_key"));
    QToolButton* show = toggleOf(dialog, "secret_access_key");
    ASSERT_TRUE(show);
    // The trailing no-break space has to survive both changes of the echo mode: showing and hiding
    // a value must not trim or rewrite it.
    type(secret, s("wJalr\u00a0"));
    show->click();
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.optionField(s("session_token"))->echoMode(), QLineEdit::Password) << "one toggle per field";
    dialog.setShowAdvanced(false);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal) << "a refresh keeps what the user chose";
    show->click();
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret->text(), s("wJalr\u00a0"));

    // An edit shows the stored OAuth token masked.
    ASSERT_TRUE(daemon
                    .call(s("config/create"),
                          json { { "name", "gd" },
                                 { "type", "drive" },
                                 { "parameters", { { "token", "{\"access_token\":\"ya29.stored\"}" } } },
                                 { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    RemoteAddDialogInputs inputs;
    inputs.editRemoteName = s("gd");
    auto* edit = new RemoteAddDialog(inputs);
    edit->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<RemoteAddDialog> guard(edit);
    edit->show();
    test::awaitTask(RemoteAddDialog::loadStoredRemote(guard));
    // The guard is tested first, because the dialog could have been deleted while the
    // configuration was loading.
    ASSERT_TRUE(guard && edit->optionField(s("token")));
    EXPECT_TRUE(edit->optionField(s("token"))->text().contains(s("ya29.stored")));
    EXPECT_EQ(edit->optionField(s("token"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->optionField(s("client_secret"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->optionField(s("client_id"))->echoMode(), QLineEdit::Normal);
    // Nothing closes this dialog, so its delete-on-close attribute never takes effect and the test
    // deletes it itself.
    delete guard.data();
}

TEST_F(RemoteAddDialogTest, QuestionsAreAskedInTheDialogAndACancelLeavesNothing)
{
    auto* dialog = new RemoteAddDialog(newInputs(entry("drive")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<RemoteAddDialog> guard(dialog);
    dialog->show();
    type(dialog->nameField(), s("gd"));
    QStringList asked;
    QList<QDialog*> others;
    test::DialogRecorder dialogs;
    // Called for each dialog presented during the save. It answers the first question with the
    // second example, which leads rclone to ask for a token, and cancels that second question.
    // Dialogs that are not questions are only collected, so that an error box would show up in
    // others.
    dialogs.answer = [&asked, &others](QDialog* shown) {
        auto* question = qobject_cast<RcloneConfigQuestionDialog*>(shown);
        if (!question) {
            others.append(shown);
            return;
        }
        asked.append(question->question().name);
        if (asked.size() == 1) {
            question->exampleOptions()[1]->click(); // "No": no browser here
            question->submitButton()->click();
        } else {
            question->cancelButton()->click();
        }
    };
    // Returns once the chain of questions has ended. A cancel counts as not saved, hence false.
    EXPECT_FALSE(test::awaitTask(RemoteAddDialog::savePressed(guard)));
    EXPECT_EQ(asked, (QStringList { s("config_is_local"), s("config_token") }));
    EXPECT_TRUE(others.isEmpty()) << "a cancel shows no error dialog";
    ASSERT_TRUE(guard) << "the form stays open";
    EXPECT_FALSE(guard->isLoading());
    // Asks the daemon itself, not the fixture's list, which could be out of date. Searching for
    // the name with its quotes keeps a longer name that contains gd from matching.
    const json remotes = daemon.call(s("config/listremotes")).body;
    EXPECT_EQ(remotes.dump().find("\"gd\""), std::string::npos) << remotes.dump();
    delete guard.data();
}

TEST_F(RemoteAddDialogTest, ClosingTheWaitForABrowserSignInRecordsOneCancelPerAttempt)
{
    // Collects the usage events from here on, so it has to exist before the first attempt to save.
    test::QueuedUsageEvents usage;
    auto* dialog = new RemoteAddDialog(newInputs(entry("drive")));
    QPointer<RemoteAddDialog> guard(dialog);
    dialog->show();
    type(dialog->nameField(), s("gd"));
    auto* release = dialog->findChild<QToolButton*>(s("remoteAddLoadingCancel"));
    ASSERT_NE(release, nullptr);
    // At rclone's first question the user gives up waiting, twice, then
    // cancels the question.
    test::DialogRecorder dialogs;
    // The button is captured by value and belongs to the dialog, which stays alive until the
    // delete at the end of the test, so the callback can serve both attempts.
    dialogs.answer = [release](QDialog* shown) {
        auto* question = qobject_cast<RcloneConfigQuestionDialog*>(shown);
        if (!question)
            return;
        // Two clicks on the button and the cancelled question make three ways of giving up in one
        // attempt, yet only one event may be recorded.
        release->click();
        release->click();
        question->cancelButton()->click();
    };
    const QString cancelled = s("remote_auth {\"remote\":\"drive\",\"via\":\"dialog\",\"result\":\"cancel\"}");
    EXPECT_FALSE(test::awaitTask(RemoteAddDialog::savePressed(guard)));
    EXPECT_EQ(usage.named(s("remote_auth")), QStringList { cancelled });
    // A new attempt may record its own.
    ASSERT_TRUE(guard);
    // The same three cancels run again. Two events in total show that the limit is per attempt: it
    // is lifted when a new save starts, not kept for the life of the form.
    EXPECT_FALSE(test::awaitTask(RemoteAddDialog::savePressed(guard)));
    EXPECT_EQ(usage.named(s("remote_auth")), (QStringList { cancelled, cancelled }));
    delete guard.data();
}

} // namespace
