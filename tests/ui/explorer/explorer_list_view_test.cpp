#include "ui/explorer/explorer_list_view.h"

#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_listings.h"
#include "settings/settings_controller.h"
#include "support/api_test_fixture.h"
#include "support/text.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/explorer/remote_sign_in_failed_state.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

FileItem listViewFolder(const QString& remote, const QString& path)
{
    FileItem item;
    item.isDir = true;
    item.remote = remote;
    item.path = path;
    item.size = -1;
    return item;
}

class ExplorerListViewTest : public test::ApiDaemonTest {
protected:
    std::unique_ptr<ExplorerListView> show(const QString& remote, const QString& type, const QString& path)
    {
        auto view = std::make_unique<ExplorerListView>(RemoteItem(remote, type), listViewFolder(remote, path));
        view->resize(700, 500);
        view->show();
        return view;
    }
    static bool settled(ExplorerListView& view)
    {
        return QTest::qWaitFor([&view] { return !view.state()->isLoading() && !view.spinnerShown(); }, 30000);
    }
};

} // namespace

TEST_F(ExplorerListViewTest, AnEmptyFolderShowsTheSpecialRowAndAZeroSummary)
{
    ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s("empty")));
    auto view = show(s("local"), s("alias"), s("empty"));
    ASSERT_TRUE(settled(*view));
    EXPECT_TRUE(view->table()->isVisible());
    EXPECT_EQ(view->table()->model()->rowCount(), 1);
    EXPECT_EQ(view->table()->model()->index(0, 0).data().toString(), s(".."));
    EXPECT_EQ(view->summaryLabel()->text(), s("No files, No folders, Total file size: 0 B"));
    EXPECT_FALSE(view->duplicatesButton()->isVisible());
    EXPECT_EQ(view->failurePanel(), nullptr);
}

TEST_F(ExplorerListViewTest, AMissingFolderShowsItsNoticeOverTheTable)
{
    auto view = show(s("local"), s("alias"), s("gone"));
    ASSERT_TRUE(settled(*view));
    auto* panel = qobject_cast<FolderLoadFailedState*>(view->failurePanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->titleLabel()->text(), textsOf().folderLoadFailedTitle());
    ASSERT_NE(panel->detailLabel(), nullptr);
    EXPECT_FALSE(panel->detailLabel()->text().isEmpty());
    EXPECT_EQ(panel->hintLabel(), nullptr);
    // The header and the ".." row stay usable above the notice.
    EXPECT_TRUE(view->table()->isVisible());
    EXPECT_EQ(view->table()->model()->rowCount(), 1);
    EXPECT_GE(panel->mapTo(view.get(), QPoint(0, 0)).y(), 72);

    // Retry after the folder appeared lists it.
    ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s("gone/now")));
    panel->retryButton()->click();
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(view->failurePanel(), nullptr);
    EXPECT_EQ(view->table()->model()->rowCount(), 2);
}

// A real sftp server with a password, a remote with the wrong one.
TEST_F(ExplorerListViewTest, AWrongSftpPasswordShowsTheSignInFailedState)
{
    RemoteSignInStore store([this] { return &preferences; });
    store.currentConnectionKey = [] { return s("embedded"); };
    store.refreshThrottle = std::chrono::milliseconds(0);
    RemoteSignInGuard guard;
    RemoteSignInStore::setInstance(&store);
    RemoteSignInGuard::setInstance(&guard);
    guard.hostIsWindows = [] { return false; };
    guard.typeOf = [](const QString& name) -> std::optional<QString> {
        if (name == s("box"))
            return s("sftp");
        return std::nullopt;
    };
    guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    guard.probe = [](QString remote) { return API::checkRemoteConnection(remote, 1, newSignInProbeTag()); };
    API::SignInHooks::admit = [&guard](QString text, bool flag) { return guard.admit(text, flag); };

    const quint16 port = test::pickFreeLoopbackPort();
    const QString served = environment.makeDir(s("served"));
    QProcess sftp;
    ASSERT_TRUE(
        test::startSftpPeer(sftp, served, port, s("me"), test::randomToken(16), environment.root() + s("/none.conf")));
    ASSERT_TRUE(daemon
                    .call(s("config/create"),
                          { { "name", "box" },
                            { "type", "sftp" },
                            { "parameters",
                              { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() },
                                { "user", "me" }, { "pass", ("wrong-" + test::randomToken(8)).toStdString() } } },
                            { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());

    {
        auto view = show(s("box"), s("sftp"), QString());
        ASSERT_TRUE(settled(*view));
        auto* panel = qobject_cast<RemoteSignInFailedState*>(view->failurePanel());
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->messageLabel()->text().startsWith(s("Cirrodesk stopped connecting to \"box\" because sign-in failed:")))
            << panel->messageLabel()->text().toStdString();
        EXPECT_EQ(panel->retryButton()->objectName(), s("remoteSignInRetry"));
        EXPECT_EQ(panel->editButton()->objectName(), s("remoteSignInEditRemote"));

        // Cancelling the confirmation checks nothing; a confirmed retry with the
        // password still wrong shows the panel again.
        int asked = 0;
        RemoteSignInFailedState::confirmRetry = [&asked](QWidget*, QString) -> QCoro::Task<bool> {
            ++asked;
            co_return asked > 1;
        };
        panel->retryButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&asked] { return asked == 1; }, 5000));
        EXPECT_FALSE(panel->busy());
        const int generation = view->state()->loadGeneration();
        const QPointer<QWidget> before(panel);
        panel->retryButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&view, &before] {
                return !before && qobject_cast<RemoteSignInFailedState*>(view->failurePanel()) != nullptr
                    && view->failurePanel()->isVisible();
            },
            30000));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(view->state()->loadGeneration(), generation); // not allowed: nothing listed
        RemoteSignInFailedState::confirmRetry = nullptr;
    }

    RemoteSignInGuard::setInstance(nullptr);
    RemoteSignInStore::setInstance(nullptr);
    sftp.kill();
    sftp.waitForFinished();
}

TEST_F(ExplorerListViewTest, TurningTheSystemFileSettingListsAgainAtOnce)
{
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("sys/.Trashes")));
    ASSERT_TRUE(root.mkpath(s("sys/.git")));
    QFile store(root.filePath(s("sys/.DS_Store")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.close();
    bool hide = true;
    auto view = std::make_unique<ExplorerListView>(RemoteItem(s("local"), s("alias")), listViewFolder(s("local"), s("sys")));
    // The setting as this test keeps it; it reads "on" now where the view
    // was made with "off", so the change lists the folder again.
    view->state()->hideSystemFiles = [&hide] { return hide; };
    emit SettingsController::instance().changed();
    view->resize(700, 500);
    view->show();
    const auto names = [&view] {
        QStringList out;
        for (const FileItem& item : view->state()->children())
            out.append(item.name);
        return out;
    };
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(names(), (QStringList { s(".."), s(".git") }));

    view->table()->selectRow(1);
    const int generation = view->state()->loadGeneration();
    hide = false;
    emit SettingsController::instance().changed();
    EXPECT_GT(view->state()->loadGeneration(), generation) << "listed again at once";
    EXPECT_TRUE(view->table()->selectionModel()->selectedRows().isEmpty());
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(names(), (QStringList { s(".."), s(".Trashes"), s(".git"), s(".DS_Store") }));

    // Another setting's change lists nothing again.
    const int settledGeneration = view->state()->loadGeneration();
    emit SettingsController::instance().changed();
    EXPECT_EQ(view->state()->loadGeneration(), settledGeneration);
}

// Typing a name's first letters moves to the next row whose name starts with
// them: keys typed quickly add up, a key after a pause starts again after the
// current row and wraps round, upper and lower case alike.
TEST_F(ExplorerListViewTest, TypingMovesToTheNextRowWhoseNameStartsWithTheKeys)
{
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("typed")));
    QStringList files { s("apple.txt"), s("banana.txt"), s("berry.txt"), s("cherry.txt") };
    for (int i = 0; i < 500; ++i)
        files.append(s("zz_%1.dat").arg(i, 4, 10, QLatin1Char('0')));
    for (const QString& name : files) {
        QFile file(root.filePath(s("typed/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto view = show(s("local"), s("alias"), s("typed"));
    ASSERT_TRUE(settled(*view));
    QTableView* table = view->table();
    const auto currentName = [table] { return table->currentIndex().data().toString(); };
    const int interval = QApplication::keyboardInputInterval();

    // The first key of each case comes after a pause, the others at once.
    const struct {
        const char* keys;
        const char* expected;
    } cases[] = {
        { "be", "berry.txt" },     // "b", then "be" from the same row
        { "b", "banana.txt" },     // after berry, round past the end
        { "b", "berry.txt" },
        { "C", "cherry.txt" },
        { "zz_04", "zz_0400.dat" },
    };
    for (const auto& c : cases) {
        const QString keys = QString::fromUtf8(c.keys);
        QApplication::setKeyboardInputInterval(0);
        QTest::keyClicks(table, keys.left(1));
        QApplication::setKeyboardInputInterval(3600000);
        QTest::keyClicks(table, keys.mid(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return currentName() == s(c.expected); }, 10000))
            << c.keys << " gave " << currentName().toStdString();
    }
    QApplication::setKeyboardInputInterval(interval);
}

namespace {

// The explorer on a connection to a daemon of the test's own, which answers
// the folder's listing as the test says.
class ExplorerListViewForeignDaemonTest : public test::ApiFakeServerTest {
protected:
    std::unique_ptr<ExplorerListView> show(const QString& remote, const QString& path)
    {
        auto view = std::make_unique<ExplorerListView>(RemoteItem(remote, s("sftp")), listViewFolder(remote, path));
        view->resize(700, 500);
        view->show();
        return view;
    }
};

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 processMemory(const char* field)
{
    QFile status(s("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak of the process's memory (VmHWM) again from what it holds now.
bool resetPeakMemory()
{
    QFile refs(s("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// A daemon on another machine can answer anything. An answer nested 100,000
// deep, an entry of a million members, one with a name of 200 MiB and one
// with a field of another type each leave the program running, with the
// failure panel saying in the interface language which folder of which
// connection could not be listed and why, in bounded time and memory.
TEST_F(ExplorerListViewForeignDaemonTest, AnAnswerThatCannotBeReadIsRefusedWithTheConnectionAndTheFolder)
{
    controller.selectedConnection()->setDisplayName(s("Office NAS"));
    // The engine's attempts follow each other at once.
    API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    const QByteArray entryEnd = R"(","Size":1,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z","IsDir":false}]})";
    QByteArray manyMembers = R"({"list":[{"0":0)";
    for (int i = 1; i < 1000000; ++i)
        manyMembers += ",\"" + QByteArray::number(i) + "\":0";
    manyMembers += "}]}";
    const AppLocalizations& texts = textsOf();
    const struct {
        const char* what;
        QByteArray body;
        QString reason;
    } cases[] = {
        { "nested 100,000 deep", R"({"x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + R"(,"y":1})",
          texts.listingAnswerTooDeep() },
        { "an entry of a million members", manyMembers, texts.listingAnswerTooLarge() },
        { "a name of 200 MiB", R"({"list":[{"Path":"docs/a","Name":")" + QByteArray(200 << 20, 'n') + entryEnd,
          texts.listingAnswerTooLarge() },
        { "a field of another type",
          R"({"list":[{"Path":"docs/a","Name":"a","Size":"1","MimeType":"","ModTime":"","IsDir":false}]})",
          texts.listingAnswerWrongShape() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("POST", s("/operations/list"), [body = c.body](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::text(body, 200, "application/json");
        });
        const qint64 before = processMemory("VmRSS");
        ASSERT_TRUE(resetPeakMemory());
        QElapsedTimer clock;
        clock.start();
        auto view = show(s("nas"), s("docs"));
        ASSERT_TRUE(QTest::qWaitFor([&view] { return view->failurePanel() != nullptr; }, 60000));
        // Three attempts, as for any failed listing.
        EXPECT_LT(clock.elapsed(), 30000);
        // The answer itself, as the server sends it, is held twice at most.
        EXPECT_LT(processMemory("VmHWM") - before, 2 * c.body.size() + (qint64(256) << 20));
        auto* panel = qobject_cast<FolderLoadFailedState*>(view->failurePanel());
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        ASSERT_NE(panel->detailLabel(), nullptr);
        EXPECT_EQ(panel->detailLabel()->text(), texts.listingAnswerRefused(s("nas:docs"), s("Office NAS"), c.reason));
        EXPECT_EQ(view->table()->model()->rowCount(), 1); // the ".." row
    }
    // The program goes on talking to the daemon: a good answer is listed.
    server.route("POST", s("/operations/list"), [](const test::FakeHttpServer::Request&) {
        return test::FakeHttpServer::Response::text(R"({"list":[{"Path":"docs/a","Name":"a","Size":1,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z","IsDir":false}]})", 200, "application/json");
    });
    auto view = show(s("nas"), s("docs"));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view->state()->isLoading() && view->table()->model()->rowCount() == 2; }, 30000));
    EXPECT_EQ(view->failurePanel(), nullptr);
}
