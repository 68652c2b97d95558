// The template panel beside the editor and above it: each card's name is
// whole or cut with an ellipsis, its description whole or cut to two lines,
// never cut off at the card's edge, in each of the nine languages.
#include "ui/batch/batch_template_panel.h"

#include "batch/batch_template.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"

#include "support/text.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {


// A card's texts as drawn: at most the given lines, each inside the label,
// nothing cut off below it, and an ellipsis with the whole text as tooltip
// where it does not fit. Returns whether it was cut.
bool templateCardTextFits(const QLabel* label, const QString& whole, int maxLines)
{
    const QStringList lines = label->text().split(u'\n');
    EXPECT_LE(lines.size(), maxLines) << whole.toStdString();
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << whole.toStdString();
    EXPECT_LE(lines.size() * label->fontMetrics().lineSpacing(), label->contentsRect().height()) << whole.toStdString();
    for (const QString& line : lines)
        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    // Lines break at spaces, or anywhere in a script without them.
    const bool cut = QString(lines.join(QString())).remove(u' ') != whole.simplified().remove(u' ');
    if (cut) {
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_EQ(label->toolTip(), whole);
    } else {
        EXPECT_TRUE(label->toolTip().isEmpty()) << whole.toStdString();
    }
    return cut;
}

} // namespace

TEST(BatchTemplatePanelCards, NamesAndDescriptionsStayInsideTheirCardsInEveryLanguage)
{
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    BatchTemplate mine;
    mine.id = s("user_1");
    mine.name = s("Nightly photos from the camera folder to the family NAS with a report");
    mine.description = s("Copies the photos of the day from the camera folder to the NAS, then checks the copy "
                         "against the source and writes a report to the shared folder for the whole family");
    mine.categories = { s("user") };
    // Beside the editor (370 wide) and above it in a narrow workspace.
    const struct {
        int width;
        bool compact;
    } layouts[] = { { 370, false }, { 640, true } };
    for (const auto& layout : layouts) {
        for (int language = 0; language <= int(UILanguage::indonesian); ++language) {
            LocalizationScope::instance().applyUiLanguage(language);
            SCOPED_TRACE(testing::Message() << "language " << language << ", width " << layout.width);
            QList<BatchTemplate> templates = createBuiltInBatchTemplates(*LocalizationScope::instance().current());
            templates.append(mine);
            QWidget window;
            window.resize(layout.width, 900);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            auto* panel = new BatchTemplatePanel(&window);
            column->addWidget(panel);
            panel->setCompact(layout.compact);
            panel->setTemplates(templates, std::nullopt);
            window.show();
            QApplication::processEvents();
            bool someDescriptionCut = false;
            for (const BatchTemplate& entry : templates) {
                QWidget* card = panel->cardFor(entry.id);
                ASSERT_NE(card, nullptr) << entry.id.toStdString();
                auto* name = card->findChild<QLabel*>(s("batchTemplateName"));
                auto* description = card->findChild<QLabel*>(s("batchTemplateDescription"));
                ASSERT_NE(name, nullptr);
                ASSERT_NE(description, nullptr);
                templateCardTextFits(name, entry.name, 1);
                someDescriptionCut = templateCardTextFits(description, entry.description, 2) || someDescriptionCut;
            }
            // The long description of the user's own template needs the
            // ellipsis beside the editor.
            if (!layout.compact) {
                EXPECT_TRUE(someDescriptionCut);
            }
        }
    }
}
