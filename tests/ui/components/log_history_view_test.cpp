/*
 * Covers the application log from the logger to the screen and to disk: the history view and its
 * dialog, the command that reveals a log, and the choice of the log file's folder. The view starts
 * with the logger's history and takes in later records through the event loop, so tests wait for
 * new rows. The folder tests swap the settings hooks, and the file follows them when
 * applyAppLogFileSetting runs. Hooks, the log file instance and the global logger are shared by
 * the whole process, so tests put hooks back and reset the instance around their use.
 */
#include "base/global.h"
#include "base/app_log_file.h"
#include "base/app_logger.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "ui/components/log_history_view.h"
#include "settings/log_location.h"
#include "ui/components/custom_dialog.h"

#include "support/temp_environment.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

TEST(LogViewTest, ListsTheHistoryAndRecordsAsTheyArrive)
{
    AppLogger logger(3);
    logger.log(AppLogLevel::info, QStringLiteral("first"));
    // The message has a line break and markup on purpose. The displayed row joins the lines with "
    // | " and keeps the tags as literal text.
    logger.log(AppLogLevel::error, QStringLiteral("<b>two\nlines</b>"));
    LogHistoryView view(logger);
    LogHistoryModel* model = view.model();
    ASSERT_EQ(model->rowCount(), 2);
    const QString second = model->data(model->index(1), Qt::DisplayRole).toString();
    EXPECT_TRUE(second.endsWith(QStringLiteral(" [error] <b>two | lines</b>"))) << second.toStdString();

    logger.log(AppLogLevel::verbose, QStringLiteral("third"));
    logger.log(AppLogLevel::warning, QStringLiteral("fourth"));
    // Bounded by the logger's history limit.
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 3; }, 5000)) << model->rowCount();
    // Four records with a limit of 3 push out "first", so "two" is now row 0. The record keeps its
    // raw line break; the " | " exists in the display text alone.
    EXPECT_EQ(model->record(0).message, QStringLiteral("<b>two\nlines</b>"));
    EXPECT_EQ(model->record(2).message, QStringLiteral("fourth"));
    // Row 1 is "third", so yellow belongs to the verbose level, not to the warning in row 2.
    EXPECT_EQ(model->data(model->index(1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::yellow));
}

TEST(LogViewTest, OpensAsTheApplicationLogDialog)
{
    const auto saved = DialogPresenter::present.function();
    QList<QPointer<QDialog>> shown;
    DialogPresenter::present = [&](QDialog* d) { shown.append(d); };
    // Makes sure the global history has at least one record. Other tests may have logged before,
    // hence the lower bound on the row count below instead of an exact one.
    appLogInfo(QStringLiteral("before the view"));
    QDialog* dialog = openLogView(nullptr);
    // Restored before the first ASSERT, which could return early and leave a hook that refers to
    // the local list.
    DialogPresenter::present = saved;
    ASSERT_EQ(shown.size(), 1);
    auto* custom = qobject_cast<CustomDialog*>(dialog);
    ASSERT_NE(custom, nullptr);
    auto* view = dialog->findChild<LogHistoryView*>(QStringLiteral("logHistoryView"));
    ASSERT_NE(view, nullptr);
    const int rows = view->model()->rowCount();
    EXPECT_GE(rows, 1);
    appLogInfo(QStringLiteral("after the view"));
    // A full history drops its oldest record for the new one, so the row count stays at the limit;
    // otherwise it grows by one.
    const int expected = std::min(rows + 1, Global::appLogger().historyLimit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == expected; }, 5000))
        << view->model()->rowCount() << " rows, " << expected << " expected";
    // The dialog has no parent, and the recording hook merely noted it, so the test has to delete
    // it.
    delete dialog;
}

TEST(RevealLogCommandTest, FolderFileOrNothing)
{
    // With the last argument false there is no command at all, although a file name and a folder
    // are given.
    EXPECT_FALSE(revealLogCommand(true, QStringLiteral("rclone.log"), QStringLiteral("/logs"), false));
    EXPECT_EQ(revealLogCommand(false, QStringLiteral("rclone.log"), QStringLiteral("/logs"), true),
              (RevealCommand {QStringLiteral("ShowFolders"), {QStringLiteral("/logs")}}));
    // A blank file name counts as none and falls back to showing the folder. In the next call the
    // name is trimmed before it is joined to the folder.
    EXPECT_EQ(revealLogCommand(true, QStringLiteral("  "), QStringLiteral("/logs"), true),
              (RevealCommand {QStringLiteral("ShowFolders"), {QStringLiteral("/logs")}}));
    const auto file = revealLogCommand(true, QStringLiteral(" rclone.log "), QStringLiteral("/logs"), true);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (RevealCommand {QStringLiteral("ShowItems"), {QStringLiteral("/logs/rclone.log")}}));
    EXPECT_EQ(file->text(), QStringLiteral("ShowItems /logs/rclone.log"));
}

TEST(AppLogFolderTest, DefaultFolderUnlessAnotherIsSet)
{
    TempEnvironment env;
    const QString documents = env.home() + QStringLiteral("/Documents");
    const QString state = env.stateHome() + QStringLiteral("/Cirrodesk");
    const auto saved = LogSettings::rcloneLogFolder.function();
    // rclone's default log folder is what the setting holds until the user
    // picks another one: the application log stays in its state folder.
    for (const QString& setting :
         {QString(), QStringLiteral("   "), documents, documents + QStringLiteral("/"), state}) {
        LogSettings::rcloneLogFolder = [setting] { return setting; };
        EXPECT_EQ(appLogFolder(), state) << setting.toStdString();
    }
    LogSettings::rcloneLogFolder = [] { return QStringLiteral("/var/tmp/mylogs"); };
    EXPECT_EQ(appLogFolder(), QStringLiteral("/var/tmp/mylogs"));
    // The file name also depends on the window id, so the expected path is built by resolvePath
    // and not spelled out.
    EXPECT_EQ(appLogFilePath(), AppLogFile::resolvePath(QStringLiteral("/var/tmp/mylogs"), Global::windowId()));
    LogSettings::rcloneLogFolder = saved;
}

TEST(AppLogFolderTest, TheStateFolderFollowsXdgStateHomeAndNoDocumentsFolderIsMade)
{
    TempEnvironment env;
    const QString home = env.home();
    // An empty optional removes the variable, while an empty string sets it to nothing. Both
    // cases, and a relative path, must end in ~/.local/state.
    struct Case {
        std::optional<QString> stateHome;
        QString folder;
    };
    const Case cases[] = {
        {env.stateHome(), env.stateHome() + QStringLiteral("/Cirrodesk")},
        {std::nullopt, home + QStringLiteral("/.local/state/Cirrodesk")},
        {QString(), home + QStringLiteral("/.local/state/Cirrodesk")},
        {QStringLiteral("relative/state"), home + QStringLiteral("/.local/state/Cirrodesk")},
    };
    const auto savedFolder = LogSettings::rcloneLogFolder.function();
    const auto savedSave = LogSettings::saveAppLogToFile.function();
    LogSettings::saveAppLogToFile = [] { return true; };
    LogSettings::rcloneLogFolder = [home] { return home + QStringLiteral("/Documents"); };
    for (const Case& c : cases) {
        if (c.stateHome)
            qputenv("XDG_STATE_HOME", c.stateHome->toLocal8Bit());
        else
            qunsetenv("XDG_STATE_HOME");
        // The environment is changed first, then the instance is dropped, then the setting is
        // applied, so each case works out its path afresh and not from the previous case.
        AppLogFile::resetInstance();
        QCoro::waitFor(applyAppLogFileSetting());
        EXPECT_EQ(AppLogFile::instance().filePath(), AppLogFile::resolvePath(c.folder, Global::windowId()))
            << c.stateHome.value_or(QStringLiteral("(unset)")).toStdString();
        EXPECT_TRUE(QFileInfo(c.folder).isDir()) << c.folder.toStdString();
        // The setting names the Documents folder in each case; comparing against it must not
        // create it.
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Documents")));
    }
    // Applying the setting with saving turned off ends the logging to file before the hooks go
    // back and the temporary environment is removed.
    LogSettings::saveAppLogToFile = [] { return false; };
    QCoro::waitFor(applyAppLogFileSetting());
    LogSettings::rcloneLogFolder = savedFolder;
    LogSettings::saveAppLogToFile = savedSave;
    AppLogFile::resetInstance();
}

TEST(AppLogFolderTest, TheFileMovesOnlyWhenTheSettingIsAppliedAgain)
{
    TempEnvironment env;
    const QString first = env.makeDir(QStringLiteral("first"));
    const QString second = env.makeDir(QStringLiteral("second"));
    const auto savedFolder = LogSettings::rcloneLogFolder.function();
    const auto savedSave = LogSettings::saveAppLogToFile.function();
    AppLogFile::resetInstance();
    LogSettings::saveAppLogToFile = [] { return true; };
    LogSettings::rcloneLogFolder = [first] { return first; };
    QCoro::waitFor(applyAppLogFileSetting());
    EXPECT_EQ(AppLogFile::instance().filePath(), AppLogFile::resolvePath(first, Global::windowId()));

    LogSettings::rcloneLogFolder = [second] { return second; };
    // Changing the hook alone leaves the path as it was, since nothing has applied the setting
    // again yet.
    EXPECT_EQ(AppLogFile::instance().filePath(), AppLogFile::resolvePath(first, Global::windowId()));
    QCoro::waitFor(applyAppLogFileSetting());
    EXPECT_EQ(AppLogFile::instance().filePath(), AppLogFile::resolvePath(second, Global::windowId()));

    LogSettings::saveAppLogToFile = [] { return false; };
    QCoro::waitFor(applyAppLogFileSetting());
    EXPECT_FALSE(AppLogFile::instance().saveAppLogToFile());
    LogSettings::rcloneLogFolder = savedFolder;
    LogSettings::saveAppLogToFile = savedSave;
    AppLogFile::resetInstance();
}

} // namespace
} // namespace cirrodesk::test
