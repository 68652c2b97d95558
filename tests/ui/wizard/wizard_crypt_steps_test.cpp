// The crypt task's steps in the real wizard frame on the offscreen platform,
// against the real daemon: the source picker over a loaded remote, the create
// step's name rules, password banners and random salt, the options chips and
// the review table; then the remote the review describes is created for real.
#include "ui/wizard/crypt_steps.h"
#include "ui/wizard/done_step.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"
#include "wizard/wizard_remote_service.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Walks the crypt task through its source, create, options and review steps in a shown wizard
// frame, then creates the remote on the daemon and compares the stored config with what was
// entered. The fixture registers its own remote list, service and controller as the global
// instances, so the steps and the assertions work on the same state. Input goes in through widgets
// or straight into the controller, and the footer's primary button moves on to the next step,
// which waitBody picks up by type. Work that finishes later, such as filling the chips or making
// the salt, is awaited by turning the event loop until a condition holds.
bool cryptStepsSpinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not deliver deleteLater requests when no event loop is running, so
        // widgets that were replaced would stay alive without this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The condition is asked once more because the last round of events may have met it just as
    // time ran out. It therefore has to be repeatable.
    return done();
}

// Saves a picture of the whole window, but only when the environment variable is set. The prefix
// is joined to the name without a separator: "out/" gives out/crypt-create.png, "out" gives
// outcrypt-create.png.
void cryptStepsShot(QWidget* widget, const char* name)
{
    const QByteArray prefix = qgetenv("CIRRODESK_WIZARD_SHOTS");
    if (prefix.isEmpty() || !widget)
        return;
    // A few rounds let pending layouts and repaints finish before the window is grabbed.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    widget->window()->grab().save(QString::fromLocal8Bit(prefix) + s(name) + s(".png"));
}

// Every label text under the widget, in order.
QStringList cryptStepsTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        // Visibility is judged relative to the given widget, so labels inside a collapsed box are
        // skipped.
        if (label->isVisibleTo(widget))
            texts.append(label->text());
    }
    return texts;
}

class WizardCryptStepsTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so it has to be asked for
        // here before the daemon is used.
        if (HasFatalFailure())
            return;
        vaultRoot = environment.makeDir(s("cloud"));
        environment.makeDir(s("cloud/photos"));
        // The alias makes cloud a name for a real temporary folder, so cloud:photos is the photos
        // folder made above.
        const auto made = daemon.call(s("config/create"), { { "name", "cloud" },
                                                             { "type", "alias" },
                                                             { "parameters", { { "remote", vaultRoot.toStdString() } } } });
        ASSERT_TRUE(made.ok()) << made.body.dump();
        // The registered objects are members of this fixture. TearDown has to unregister them
        // before they are destroyed.
        FetchRemoteList::setInstance(&list);
        installRemoteListHooks();
        WizardRemoteService::setInstance(&service);
        WizardController::setInstance(&wizard);
        test::awaitTask(list.fetchAllRemoteDetails());
        ASSERT_TRUE(list.remoteNames().contains(s("cloud")));
    }
    void TearDown() override
    {
        // The frame was built over the wizard, so it goes first, while the instances are still
        // registered. They are then cleared in the reverse order of SetUp.
        scaffold.reset();
        QCoreApplication::processEvents();
        WizardController::setInstance(nullptr);
        WizardRemoteService::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    void openCrypt()
    {
        WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
        scaffold = std::make_unique<WizardScaffold>(wizard, actions);
        scaffold->resize(1100, 760);
        scaffold->show();
        wizard.selectTask(WizardTask::crypt);
        // With the task chosen and the remote step skipped, the frame comes to the crypt source
        // step.
        wizard.skipRemote();
        QCoreApplication::processEvents();
    }

    // Waits until the frame's body is a step of the asked type. The cast gives null for the body
    // of the previous step, so that one is not mistaken for it. The result is null after 30
    // seconds without a match, so callers assert it before use.
    template <typename Step>
    Step* waitBody()
    {
        Step* step = nullptr;
        cryptStepsSpinUntil([&] { return (step = qobject_cast<Step*>(scaffold->body())) != nullptr; });
        return step;
    }

    bool nextEnabled() const { return scaffold->footer()->primaryButton()->isEnabled(); }

    // Clears the field before inserting, so a handler sees the empty text before the new one. With
    // an empty text the field just ends up cleared.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        field->del();
        field->insert(text); // emits textEdited, like typing
    }

    FetchRemoteList list;
    WizardRemoteServiceImpl service;
    WizardController wizard;
    std::unique_ptr<WizardScaffold> scaffold;
    QString vaultRoot;
};

} // namespace

TEST_F(WizardCryptStepsTest, TheStepsCollectAValidRemoteAndItIsCreatedWithItsSalt)
{
    openCrypt();
    auto* source = waitBody<CryptSourceStep>();
    ASSERT_TRUE(source);
    EXPECT_FALSE(nextEnabled());
    EXPECT_TRUE(source->findChild<QLabel*>(s("wizardCryptNoSource"))->isVisible());
    ASSERT_TRUE(cryptStepsSpinUntil([&] { return source->chips()->entries().contains(s("cloud")); }));
    // No local disks are offered for a crypt source.
    EXPECT_FALSE(source->chips()->entries().contains(s("/")));
    // The pick goes straight into the controller. The open step has to follow the state, not only
    // its own clicks.
    WizardCryptChange pick;
    pick.sourceRemote = s("cloud");
    pick.sourcePath = s("photos");
    wizard.setCrypt(pick);
    QCoreApplication::processEvents();
    EXPECT_TRUE(nextEnabled());
    // The label names the remote alone although photos is picked. The path shows in the
    // entire-remote row being unselected.
    EXPECT_EQ(source->findChild<QLabel*>(s("wizardCryptSourceText"))->text(), s("cloud:"));
    auto* entire = source->findChild<WizardEntireRemoteRow*>();
    ASSERT_TRUE(entire);
    EXPECT_FALSE(entire->isSelected());
    // The entire-remote row takes the path back to the root.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), entire->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    // sendEvent runs the row's handler before it returns, so the state can be checked on the next
    // line without turning the event loop.
    QApplication::sendEvent(entire, &press);
    EXPECT_EQ(wizard.state().cryptSourcePath, QString());
    EXPECT_TRUE(entire->isSelected());
    // The row click emptied the path. Picking photos again is what makes the review and the stored
    // config read cloud:photos.
    wizard.setCrypt(pick);

    scaffold->footer()->primaryButton()->click();
    auto* create = waitBody<CryptCreateStep>();
    ASSERT_TRUE(create);
    // A random salt arrives after the first frame; the field shows it.
    ASSERT_TRUE(cryptStepsSpinUntil([&] { return !wizard.state().cryptSalt.isEmpty(); }));
    const QString salt = wizard.state().cryptSalt;
    EXPECT_EQ(create->saltField()->text(), salt);
    EXPECT_FALSE(create->findChild<QWidget*>(s("wizardCryptAdvancedBox"))->isVisible());
    create->setAdvancedOpen(true);
    EXPECT_TRUE(create->findChild<QWidget*>(s("wizardCryptAdvancedBox"))->isVisible());
    EXPECT_EQ(create->findChildren<QPushButton*>(s("wizardCryptAdvancedToggle")).size(), 1);
    create->findChild<QPushButton*>(s("wizardCryptSaltCopy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), salt);

    // isVisible is true only when the parents are shown too, which holds because openCrypt shows
    // the frame.
    const auto banner = [&](const char* key) { return create->findChild<QWidget*>(s(key))->isVisible(); };
    // The last row has to be the valid name: it stays in the wizard's state and becomes the key
    // looked up in the daemon's config at the end.
    struct NameCase {
        const char* name;
        bool invalid;
        bool taken;
    };
    // The remote-name rules of the configure step; taken is judged trimmed.
    for (const NameCase& c : { NameCase { "cloud", false, true }, NameCase { "a:b", true, false },
                               NameCase { "  ", true, false }, NameCase { "-x", true, false },
                               NameCase { "my vault", false, false } }) {
        SCOPED_TRACE(c.name);
        type(create->nameField(), s(c.name));
        EXPECT_EQ(banner("wizardCryptNameInvalid"), c.invalid);
        EXPECT_EQ(banner("wizardCryptNameTaken"), c.taken);
        EXPECT_EQ(wizard.state().cryptNameTaken, c.taken);
    }
    EXPECT_EQ(wizard.state().cryptName, s("my vault"));
    EXPECT_FALSE(nextEnabled()); // no password yet
    type(create->passwordField(), s("Open Sesame"));
    // An empty repeat field raises no mismatch. The banner waits until something has been typed
    // there.
    type(create->password2Field(), s(""));
    EXPECT_FALSE(banner("wizardCryptPasswordMismatch"));
    // The comparison is case-sensitive: "open sesame" does not match "Open Sesame".
    type(create->password2Field(), s("open sesame"));
    EXPECT_TRUE(banner("wizardCryptPasswordMismatch"));
    EXPECT_FALSE(nextEnabled());
    type(create->password2Field(), s("Open Sesame"));
    EXPECT_FALSE(banner("wizardCryptPasswordMismatch"));
    EXPECT_TRUE(nextEnabled());
    // The user may replace the salt, but not leave it empty.
    type(create->saltField(), QString());
    EXPECT_FALSE(nextEnabled());
    type(create->saltField(), s("my own salt"));
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(create->passwordField()->echoMode(), QLineEdit::Password);
    create->findChild<QPushButton*>(s("wizardCryptPasswordReveal"))->click();
    EXPECT_EQ(create->passwordField()->echoMode(), QLineEdit::Normal);
    cryptStepsShot(create, "crypt-create");

    scaffold->footer()->primaryButton()->click();
    auto* options = waitBody<CryptOptionsStep>();
    ASSERT_TRUE(options);
    EXPECT_TRUE(nextEnabled());
    auto* obfuscate = options->findChild<QPushButton*>(s("wizardFilenameEncryption_obfuscate"));
    ASSERT_TRUE(obfuscate);
    obfuscate->click();
    EXPECT_EQ(wizard.state().filenameEncryption, s("obfuscate"));
    auto* contents = options->findChild<WizardOptionToggle*>(s("wizardEncryptFileContentsToggle"));
    ASSERT_TRUE(contents);
    contents->toggle()->setChecked(false);
    EXPECT_FALSE(wizard.state().encryptFileContents);

    scaffold->footer()->primaryButton()->click();
    auto* review = waitBody<CryptReviewStep>();
    ASSERT_TRUE(review);
    EXPECT_EQ(scaffold->footer()->primaryButton()->text(), s("\u203A  Create Crypt Remote"));
    const QStringList texts = cryptStepsTexts(review);
    // contains compares whole label texts, so a label that merely includes one of these strings
    // does not count.
    for (const char* expected : { "cloud:photos", "my vault", "Obfuscate", "Enabled", "Disabled",
                                  "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", "Salt password", "Set",
                                  "Click \"Create Crypt Remote\" to save the configuration and encrypt cloud:photos." })
        EXPECT_TRUE(texts.contains(s(expected))) << expected << " in " << texts.join(s(" | ")).toStdString();
    // Neither password nor salt is shown on the review.
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(s("Open Sesame")));
        EXPECT_FALSE(text.contains(s("my own salt")));
    }
    cryptStepsShot(review, "crypt-review");

    // What the review describes is what rclone gets.
    WizardOperationServiceImpl operations;
    // The state still holds the password and salt typed above, though the review does not show
    // them.
    ASSERT_TRUE(test::awaitTask(operations.createCryptRemote(wizard.state())));
    const nlohmann::ordered_json dump = daemon.call(s("config/dump")).body;
    ASSERT_TRUE(dump.contains("my vault")) << dump.dump();
    EXPECT_EQ(dump["my vault"].value("remote", ""), "cloud:photos");
    EXPECT_EQ(dump["my vault"].value("filename_encryption", ""), "obfuscate");
    // The option is inverted: encryptFileContents false becomes no_data_encryption true.
    EXPECT_EQ(dump["my vault"].value("no_data_encryption", ""), "true");
    // rclone keeps the salt under password2, which is not the wizard's repeated password. It is
    // stored in changed form, so only its presence is checked.
    EXPECT_FALSE(dump["my vault"].value("password2", "").empty());
}
