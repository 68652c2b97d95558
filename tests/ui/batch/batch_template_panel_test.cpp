// The template panel beside the editor (370 wide): each card's description
// is whole or cut to two lines with an ellipsis, never cut off at the card's
// edge, in each of the nine languages.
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

TEST(BatchTemplatePanelCards, DescriptionsStayInsideTheirCardsInEveryLanguage)
{
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    BatchTemplate mine;
    mine.id = s("user_1");
    mine.name = s("Nightly photos");
    mine.description = s("Copies the photos of the day from the camera folder to the NAS, then checks the copy "
                         "against the source and writes a report to the shared folder for the whole family");
    mine.categories = { s("user") };
    for (int language = 0; language <= int(UILanguage::indonesian); ++language) {
        LocalizationScope::instance().applyUiLanguage(language);
        SCOPED_TRACE(language);
        QList<BatchTemplate> templates = createBuiltInBatchTemplates(*LocalizationScope::instance().current());
        templates.append(mine);
        QWidget window;
        window.resize(370, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new BatchTemplatePanel(&window);
        layout->addWidget(panel);
        panel->setTemplates(templates, std::nullopt);
        window.show();
        QApplication::processEvents();
        bool someCut = false;
        for (const BatchTemplate& entry : templates) {
            QWidget* card = panel->cardFor(entry.id);
            ASSERT_NE(card, nullptr) << entry.id.toStdString();
            auto* description = card->findChild<QLabel*>(s("batchTemplateDescription"));
            ASSERT_NE(description, nullptr);
            const QStringList lines = description->text().split(u'\n');
            EXPECT_LE(lines.size(), 2) << entry.id.toStdString();
            // Nothing is cut off below the label or at its right edge.
            EXPECT_LE(description->heightForWidth(description->width()), description->height()) << entry.id.toStdString();
            EXPECT_LE(lines.size() * description->fontMetrics().lineSpacing(), description->contentsRect().height())
                << entry.id.toStdString();
            for (const QString& line : lines)
                EXPECT_LE(description->fontMetrics().horizontalAdvance(line), description->contentsRect().width())
                    << line.toStdString();
            // Lines break at spaces, or anywhere in a script without them.
            const bool whole = QString(lines.join(QString())).remove(u' ') == entry.description.simplified().remove(u' ');
            if (!whole) {
                someCut = true;
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
                EXPECT_EQ(description->toolTip(), entry.description);
            } else {
                EXPECT_TRUE(description->toolTip().isEmpty());
            }
        }
        // The long description of the user's own template needs the ellipsis.
        EXPECT_TRUE(someCut);
    }
}
