// The files whose texts were moved into the catalogue keep them there: no
// text literal reaches a label, button, tooltip, placeholder, painter or the
// lines of a dry-run report without going through the catalogue. Names that
// are the same in every language by design are listed with their reason.
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace cirrodesk::test {
namespace {

// Texts that stay as they are in every language.
const QStringList kShownLiteralKeep = {
    QStringLiteral("Cirrodesk"), // the product name
    QStringLiteral("Cirrodesk Mobile"), // the companion app's name
};

// The literals with a letter that one source text hands to a shown-text sink,
// as "line: text".
QStringList shownLiterals(const QString& source)
{
    static const QRegularExpression sink(QStringLiteral(
        R"re(\b(?:setText|setToolTip|setPlaceholderText|setWindowTitle|addAction|addMenu|drawText|QLabel|QPushButton|QCheckBox|QRadioButton|parts\.append|details\.append)\s*\((?:[^;"]*?,\s*)?\s*QStringLiteral\("((?:[^"\\]|\\.)*[A-Za-z](?:[^"\\]|\\.)*)"\))re"));
    static const QRegularExpression placeholderDestination(QStringLiteral(R"re(return\s+QStringLiteral\("(\([A-Z][^"]*\))"\))re"));
    QStringList found;
    for (const QRegularExpression* re : { &sink, &placeholderDestination }) {
        for (auto it = re->globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            if (kShownLiteralKeep.contains(m.captured(1)))
                continue;
            const int line = int(source.left(m.capturedStart()).count(u'\n')) + 1;
            found.append(QStringLiteral("%1: %2").arg(line).arg(m.captured(1)));
        }
    }
    return found;
}

TEST(ShownLiteralScan, FindsTheLiteralsThatBypassTheCatalogue)
{
    const QString sample = QStringLiteral(
        "label->setText(QStringLiteral(\"Hello\"));\n"
        "label->setText(texts.hello());\n"
        "new QLabel(QStringLiteral(\"Cirrodesk\"), this);\n"
        "painter.drawText(rect, Qt::AlignCenter, QStringLiteral(\"NEW\"));\n"
        "setObjectName(QStringLiteral(\"notShown\"));\n"
        "edit->setPlaceholderText(QStringLiteral(\"e.g. 500\"));\n"
        "return QStringLiteral(\"(New)\");\n"
        "badge->setText(QStringLiteral(\" / \"));\n");
    EXPECT_EQ(shownLiterals(sample),
              (QStringList { QStringLiteral("1: Hello"), QStringLiteral("4: NEW"), QStringLiteral("6: e.g. 500"),
                             QStringLiteral("7: (New)") }));
}

TEST(ShownLiteralScan, TheLocalisedFilesShowOnlyCatalogueTexts)
{
    const QString app = QDir::cleanPath(QStringLiteral(CIRRODESK_L10N_DATA_DIR "/../../.."));
    const QStringList files = {
        QStringLiteral("core/transfers/transfer_job.cpp"),
        QStringLiteral("core/transfers/transfers_list_model.cpp"),
        QStringLiteral("core/job_manager/job_history_model.cpp"),
        QStringLiteral("core/batch/batch_dry_run_rclone.cpp"),
        QStringLiteral("ui/batch/batch_basic_section.cpp"),
        QStringLiteral("ui/batch/batch_stepper.cpp"),
        QStringLiteral("ui/info_panel/info_view_columns.cpp"),
        QStringLiteral("ui/shell/tray_controller.cpp"),
        QStringLiteral("ui/shell/main_page_title_bar.cpp"),
        QStringLiteral("ui/wizard/operation_options_steps.cpp"),
        QStringLiteral("ui/shell/about_dialog.cpp"),
        QStringLiteral("ui/components/filter_tree_box.cpp"),
        QStringLiteral("ui/wizard/dryrun_step.cpp"),
        QStringLiteral("ui/mobile/mobile_launch_dlg.cpp"),
        QStringLiteral("ui/mobile/mobile_launch_video_section.cpp"),
    };
    for (const QString& name : files) {
        QFile file(app + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QStringList found = shownLiterals(QString::fromUtf8(file.readAll()));
        EXPECT_TRUE(found.isEmpty()) << name.toStdString() << " shows literals:\n  "
                                     << found.join(QStringLiteral("\n  ")).toStdString();
    }
}

} // namespace
} // namespace cirrodesk::test
