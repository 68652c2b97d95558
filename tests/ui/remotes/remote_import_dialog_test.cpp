#include "ui/remotes/remote_import_dialog.h"
#include "support/text.h"

#include <QCheckBox>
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

ImportPreview samplePreview()
{
    ImportPreview preview;
    preview.source = s("backup.conf");
    preview.current = json::parse(R"({"a": {"type": "memory"}, "a-2": {"type": "memory"}, "mem": {"type": "memory"},
        "s3x": {"type": "s3", "secret_access_key": "MINE-SECRET", "region": "eu"}})");
    preview.imported = json::parse(R"({"a": {"type": "alias", "remote": "/srv"}, "b": {"type": "memory"},
        "mem": {"type": "memory"},
        "s3x": {"type": "s3", "secret_access_key": "THEIR-SECRET", "region": "us"}})");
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
    EXPECT_EQ(dialog.selectedNames(), (QSet<QString> { s("a"), s("b"), s("s3x") }));
    // Conflicts keep the user's remote until told otherwise.
    EXPECT_EQ(dialog.importButton()->text(), s("Add 1 remote"));
    EXPECT_EQ(dialog.resultLabel(s("a"))->text(), s("Nothing changes — the imported version is ignored."));

    dialog.resolutionBox(s("a"))->setCurrentIndex(2); // keep both; a-2 is taken
    EXPECT_EQ(dialog.resultLabel(s("a"))->text(), s("Imported as “a-3”. Your original stays as it is."));
    dialog.resolutionBox(s("s3x"))->setCurrentIndex(1);
    EXPECT_EQ(dialog.resultLabel(s("s3x"))->text(),
              s("Your “s3x” settings are overwritten with the imported ones."));
    EXPECT_EQ(dialog.importButton()->text(), s("Add 3 remotes"));
    const json imported = samplePreview().imported;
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
    EXPECT_EQ(cells, (QStringList { s("region"), s("eu"), s("us"), s("secret_access_key"), s("••••••"),
                                    s("••••••") }));
}

} // namespace
