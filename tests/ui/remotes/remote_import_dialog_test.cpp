/*
 * Drives the import dialog twice without a daemon and once against a real one. The first tests
 * feed it a hand-made preview, press its own buttons and read back the labels, the difference
 * table and the resulting plan of config operations. The last test previews a file from disk, lets
 * the import fail and searches both the user's message and the app log for the token. Its fixture
 * installs a recorder for the prompts, which has to be in place before the import starts.
 */
#include "ui/remotes/remote_import_dialog.h"
#include "support/text.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "base/user_prompts.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// Covers each outcome of a comparison: "mem" is identical on both sides, "b" is new, "a" and "s3x"
// clash. "a-2" exists only in the current config, so the first free name for a second "a" is
// "a-3".
ImportPreview samplePreview()
{
    ImportPreview preview;
    preview.source = s("backup.conf");
    preview.current = json::parse(R"({"a": {"type": "memory"}, "a-2": {"type": "memory"}, "mem": {"type": "memory"},
        "s3x": {"type": "s3", "secret_access_key": "MINE-SECRET", "region": "eu"}})");
    preview.imported = json::parse(R"({"a": {"type": "alias", "remote": "/srv"}, "b": {"type": "memory"},
        "mem": {"type": "memory"},
        "s3x": {"type": "s3", "secret_access_key": "THEIR-SECRET", "region": "us"}})");
    // Needs both configs parsed first, since the candidates come from comparing them.
    preview.candidates = compareImport(preview.imported, preview.current);
    return preview;
}

TEST(RemoteImportDialog, PicksAndChoicesMakeThePlan)
{
    RemoteImportDialog dialog(samplePreview());
    EXPECT_EQ(dialog.importButton()->text(), s("Add remotes"));
    EXPECT_FALSE(dialog.importButton()->isEnabled());
    EXPECT_FALSE(dialog.pickBox(s("mem"))->isEnabled());
    EXPECT_EQ(dialog.statusLabel(s("mem"))->text(), s("Already in your list and identical — nothing to import"));
    EXPECT_EQ(dialog.statusLabel(s("a"))->text(), s("Same name, different settings"));
    EXPECT_EQ(dialog.statusLabel(s("b"))->text(), s("memory"));

    dialog.selectAllButton()->click();
    // "mem" stays out although everything was selected, because its box is disabled.
    EXPECT_EQ(dialog.selectedNames(), (QSet<QString> { s("a"), s("b"), s("s3x") }));
    // Conflicts keep the user's remote until told otherwise.
    EXPECT_EQ(dialog.importButton()->text(), s("Add 1 remote"));
    // Three names are ticked but the button counts one: "a" and "s3x" still keep the user's
    // version, which leaves "b".
    EXPECT_EQ(dialog.resultLabel(s("a"))->text(), s("Nothing changes — the imported version is ignored."));

    dialog.resolutionBox(s("a"))->setCurrentIndex(2); // keep both; a-2 is taken
    EXPECT_EQ(dialog.resultLabel(s("a"))->text(), s("Imported as “a-3”. Your original stays as it is."));
    // Index 1 replaces the user's remote with the imported one.
    dialog.resolutionBox(s("s3x"))->setCurrentIndex(1);
    EXPECT_EQ(dialog.resultLabel(s("s3x"))->text(),
              s("Your “s3x” settings are overwritten with the imported ones."));
    EXPECT_EQ(dialog.importButton()->text(), s("Add 3 remotes"));
    const json imported = samplePreview().imported;
    // The list is compared in order. Replacing "s3x" takes a remove and then a create, so three
    // remotes give four operations; with those two swapped the new remote would be deleted again.
    const QList<ConfigOp> expected { ConfigOp::create(s("a-3"), imported["a"]), ConfigOp::create(s("b"), imported["b"]),
                                     ConfigOp::remove(s("s3x")), ConfigOp::create(s("s3x"), imported["s3x"]) };
    EXPECT_EQ(dialog.plan(), expected);

    dialog.clearAllButton()->click();
    EXPECT_TRUE(dialog.plan().isEmpty());
    EXPECT_FALSE(dialog.importButton()->isEnabled());
}

TEST(RemoteImportDialog, DifferencesShowNoSecretValue)
{
    RemoteImportDialog dialog(samplePreview());
    QTableWidget* table = dialog.diffTable(s("s3x"));
    ASSERT_NE(table, nullptr);
    // A child widget counts as visible only while its window is shown, so without this the check
    // after the click would fail.
    dialog.show();
    EXPECT_FALSE(table->isVisible());
    dialog.diffButton(s("s3x"))->click();
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(dialog.diffButton(s("s3x"))->text(), s("Hide the differences"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), s("Yours now"));
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), s("In the file"));

    ASSERT_EQ(table->rowCount(), 2); // region, secret_access_key
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < 3; ++c)
            cells.append(table->item(r, c)->text());
    }
    // The two secrets differ, so the row is there, yet both sides show the same mask.
    EXPECT_EQ(cells, (QStringList { s("region"), s("eu"), s("us"), s("secret_access_key"), s("••••••"),
                                    s("••••••") }));
}

// Records the texts the dialogs hand to the user.
class RecordingPrompts : public UserPrompts {
public:
    void alert(QPointer<QObject>, QString, QString message, QString title) override
    {
        shown.append(title + QLatin1Char('\n') + message);
    }
    QStringList shown;
};

// The recorder is a member of the fixture, so it is uninstalled before the fixture is destroyed
// and the prompts never point at a dead object.
class RemoteImportDialogDaemonTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        UserPrompts::install(&prompts);
    }
    void TearDown() override
    {
        UserPrompts::install(nullptr);
        ApiDaemonTest::TearDown();
    }
    RecordingPrompts prompts;
};

TEST_F(RemoteImportDialogDaemonTest, AFailedImportShowsNoTokenOfTheRemote)
{
    // rclone answers the failed config/create with the call's input, the
    // token among its parameters.
    const QString path = environment.root() + s("/backup.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The unknown type makes the create call fail, and the token is what must not reappear.
    file.write("[leaky]\ntype = nosuchbackend\ntoken = {\"access_token\":\"ya29.TOKEN-A\"}\n");
    file.close();
    RemoteImportDialog dialog(test::awaitTask(RemoteConfigImport::preview(path)));
    dialog.setRestorePoints(std::make_shared<ConfigRestorePoints>(
        std::make_shared<SecureStorageRestorePointSecrets>(&secure), environment.root() + s("/restore_points")));
    dialog.show();
    dialog.selectAllButton()->click();
    dialog.importButton()->click();
    // The click only starts the import, so the test waits for the alert.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.shown.isEmpty(); }, 30000));

    ASSERT_EQ(prompts.shown.size(), 1);
    const QString shown = prompts.shown.first();
    // Proves that the message describes this failure; without it, an empty or unrelated text would
    // pass the token check.
    EXPECT_TRUE(shown.contains(s("nosuchbackend"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(s("TOKEN-A"))) << shown.toStdString();
    const QString log = test::appLogMessages().join(QLatin1Char('\n'));
    // The same guard for the log: the call was logged by name, so the missing token is not just a
    // missing entry.
    EXPECT_TRUE(log.contains(s("create(leaky"))) << log.toStdString();
    EXPECT_FALSE(log.contains(s("TOKEN-A"))) << log.toStdString();
}

} // namespace
