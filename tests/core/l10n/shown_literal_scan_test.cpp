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
    QStringLiteral("New Folder"), // a job history type label, fixed English like the others
    // The transfer list's status explanations are fixed English texts.
    QStringLiteral("Waiting for available workers."),
    QStringLiteral("Completed - changes applied."),
    QStringLiteral("Completed - no changes detected."),
    QStringLiteral("Stopped by user."),
    // The batch editor's explanation under the operation selector and the
    // remote field's error are fixed English texts, like the step kinds'
    // labels and descriptions and the variable suggestions' descriptions
    // (which sit in tables the scan does not read).
    QStringLiteral("Make a destination directory or container. Creates the path if it doesn't already exist. "
                   "Single directory operation, no filters."),
    QStringLiteral("Copy a directory from source remote to destination remote. Skips identical files (tested by "
                   "size and modification time or MD5SUM). Does not delete files from destination. Copies directory "
                   "contents, not the directory itself. Supports filters. Use --no-traverse for copying few files "
                   "into large destination."),
    QStringLiteral("Copy a single file from source remote to destination remote. Single file operation, no "
                   "filters."),
    QStringLiteral("Sync a directory from source remote to destination remote. Makes source and dest identical, "
                   "modifying destination only. Deletes files from destination if not in source. Can cause data "
                   "loss. Supports filters. Duplicate objects are not handled."),
    QStringLiteral("Check the source and destination are the same. Compares sizes and hashes and logs a report of "
                   "files that don't match. Does not alter the source or destination."),
    QStringLiteral("Move a directory from source remote to destination remote. Moves directory contents with filter "
                   "support. Uses server-side move when possible, otherwise copies then deletes. Can cause data "
                   "loss. Use --delete-empty-src-dirs to clean up empty source directories."),
    QStringLiteral("Rename by moving from source to destination using sync/move API. Uses server-side move when "
                   "possible."),
    QStringLiteral("Remove files in the path. Obeys include/exclude filters so can be used to selectively delete "
                   "files. Only deletes files but leaves the directory structure alone. Use --rmdirs flag to also "
                   "remove empty directories. Can cause data loss."),
    QStringLiteral("Remove a single file from remote. Cannot be used to remove a directory. Does not obey "
                   "include/exclude filters - if the specified file exists, it will always be removed."),
    QStringLiteral("Remove a directory or container and all of its contents. Does not obey include/exclude filters "
                   "- everything will be removed. Can cause data loss."),
    QStringLiteral("Remove empty directories under the path. Recursively removes any empty directories (including "
                   "directories that only contain empty directories). The root path itself will also be removed "
                   "unless --leave-root is set."),
    QStringLiteral("List files in the specified path. Local listing operation, does not call rclone API."),
    QStringLiteral("Pause execution for the specified number of seconds. Does not call rclone API. Useful for adding "
                   "delays between steps."),
    QStringLiteral("Execute an arbitrary shell command on the local machine. Does not call rclone API. Useful for "
                   "running scripts, post-processing, or integrating with external tools. The command runs in the "
                   "system shell (sh on macOS/Linux, cmd on Windows)."),
    QStringLiteral("Remote \"<name>\" is not configured"),
};

// Whether a literal is a kept text or the first piece of one (a long text is
// written as several literals joined on; <name> in a kept text stands for a
// value joined in).
bool isKeptLiteral(QString literal)
{
    literal.replace(QStringLiteral("\\\""), QStringLiteral("\""))
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    for (const QString& kept : kShownLiteralKeep)
        if (kept.startsWith(literal))
            return true;
    return false;
}

// The literals with a letter that one source text hands to a shown-text sink,
// as "line: text".
QStringList shownLiterals(const QString& source)
{
    static const QRegularExpression sink(QStringLiteral(
        R"re(\b(?:setText|setToolTip|setPlaceholderText|setWindowTitle|addAction|addMenu|drawText|QLabel|QPushButton|QCheckBox|QRadioButton|parts\.append|details\.append)\s*\((?:[^;"]*?,\s*)?\s*QStringLiteral\("((?:[^"\\]|\\.)*[A-Za-z](?:[^"\\]|\\.)*)"\))re"));
    static const QRegularExpression placeholderDestination(QStringLiteral(R"re(return\s+QStringLiteral\("(\([A-Z][^"]*\))"\))re"));
    // An English phrase handed back as a message: returned, set as an error
    // or put into a result record.
    static const QRegularExpression phrase(QStringLiteral(
        R"re((?:return\s+|error\s*=\s*|false,\s*)QStringLiteral\(\s*"([A-Z][a-z]+ (?:[^"\\]|\\.)*)")re"));
    QStringList found;
    for (const QRegularExpression* re : { &sink, &placeholderDestination, &phrase }) {
        for (auto it = re->globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            if (isKeptLiteral(m.captured(1)))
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
        "badge->setText(QStringLiteral(\" / \"));\n"
        "return QStringLiteral(\"Folder \\\"\") + name;\n"
        "entry.error = QStringLiteral(\"Step \\\"\") + id;\n"
        "entries.append({ variable, false, QStringLiteral(\"Invalid variable syntax\") });\n"
        "return QStringLiteral(\"application/x-batch-step\");\n"
        "return QStringLiteral(\"rgba(%1,%2)\");\n"
        "return QStringLiteral(\"Remote \\\"\") + name;\n"
        "return QStringLiteral(\"Sync a directory from source remote to destination remote. Makes source \"\n"
        "                      \"and dest identical, modifying destination only.\");\n"
        "return QStringLiteral(\"Sync a folder\");\n");
    EXPECT_EQ(shownLiterals(sample),
              (QStringList { QStringLiteral("1: Hello"), QStringLiteral("4: NEW"), QStringLiteral("6: e.g. 500"),
                             QStringLiteral("7: (New)"), QStringLiteral("9: Folder \\\""),
                             QStringLiteral("10: Step \\\""), QStringLiteral("11: Invalid variable syntax"),
                             QStringLiteral("17: Sync a folder") }));
}

TEST(ShownLiteralScan, TheLocalisedFilesShowOnlyCatalogueTexts)
{
    const QString app = QDir::cleanPath(QStringLiteral(CIRRODESK_L10N_DATA_DIR "/../../.."));
    const QStringList files = {
        QStringLiteral("core/transfers/transfer_job.cpp"),
        QStringLiteral("core/transfers/job_transfer_notifier.cpp"),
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
        QStringLiteral("core/batch/batch_editor_catalogue.cpp"),
        QStringLiteral("core/batch/variable_resolver.cpp"),
        QStringLiteral("ui/batch/batch_step_editor_area.cpp"),
        QStringLiteral("ui/batch/batch_workspace_step_edits.cpp"),
        QStringLiteral("ui/batch/remote_text_field.cpp"),
        QStringLiteral("ui/batch/variable_autocomplete_field.cpp"),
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
