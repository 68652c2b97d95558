// Copies the 10,000 files of a folder the way a user does in the explorer:
// Ctrl+A and Ctrl+C in the folder's table, Ctrl+V in the table of an empty
// folder, a click on the confirmation's OK button; then the Transferring
// tab shows the copy's progress and its end. Measured: the longest
// interface stall from the paste until the confirmation is painted, the
// time from the click until the tab first shows progress, and until it
// shows the copy ended, beside one sync/copy of the same folder asked of
// the daemon directly. Every figure is the median of several repetitions,
// floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target explorer_copy_bench && build-bench/bench/explorer_copy_bench

#include "bench_daemon_world.h"
#include "bench_report.h"
#include "bench_stall_watch.h"

#include "file_ops/cut_copy_paste.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "rc/api_transport.h"
#include "rc/rc_request_options.h"
#include "transfers/job_transfer_notifier.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_view.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/info_panel/info_view_transfers_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kCopyFiles = 10000;
constexpr int kRepetitions = 5;
constexpr int kWaitMs = 120000;

#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifier kCopyControl = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kCopyControl = Qt::ControlModifier;
#endif

// Runs the event loop until the condition holds; false after kWaitMs.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kWaitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

FileItem folderItem(const QString& path)
{
    FileItem folder;
    folder.isDir = true;
    folder.remote = QStringLiteral("local");
    folder.path = path;
    folder.name = path.section(QLatin1Char('/'), -1);
    folder.size = -1;
    return folder;
}

// A new explorer tab on the folder, its rows listed and the window active.
std::unique_ptr<ExplorerView> openFolder(const QString& path)
{
    const RemoteItem root(QStringLiteral("local"), QStringLiteral("alias"));
    auto view = std::make_unique<ExplorerView>(QList<RemoteItem> { root }, root, 0, 0);
    view->resize(900, 600);
    view->show();
    view->onFolderSelectedByListView(folderItem(path));
    if (!waitFor([&view, &path] {
            const ExplorerListViewState* state = view->listView()->state();
            return !state->isLoading() && state->currentFolder().path == path;
        }))
        qFatal("the folder was not listed");
    return view;
}

// The table of the tab gets the focus and the pointer, as after a click on it.
QTableView* focusTable(ExplorerView& view)
{
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view))
        qFatal("the window did not become active");
    QTableView* table = view.listView()->table();
    table->setFocus();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(view.listView(), &enter);
    return table;
}

void pointerOut(ExplorerView& view)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.listView(), &leave);
}

QDialog* shownDialog(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

// The Transferring tab's row of the job that copies into the folder.
const TransferJob* transferRowInto(const InfoViewTransfersTab& tab, const QString& folder)
{
    for (const TransferJob& row : tab.model()->rows()) {
        if (!row.isChild && row.dstRemotePath.endsWith(folder))
            return &row;
    }
    return nullptr;
}

struct CopyFigures {
    std::vector<double> floors, confirmationStalls, firstProgress, totals;
};

// One sync/copy of the folder into a new one, asked of the daemon and
// answered when it ended.
double daemonSyncCopy(const QString& from, const QString& to)
{
    const nlohmann::ordered_json body { { "srcFs", "local:" + from.toStdString() },
                                        { "dstFs", "local:" + to.toStdString() } };
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    QElapsedTimer clock;
    clock.start();
    const RcResponse response = QCoro::waitFor(API::post(QStringLiteral("sync/copy"), body, options));
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!response.isOk())
        qFatal("sync/copy failed");
    return ms;
}

// The copy by the keys and the confirmation's button, into a new folder.
void copyBySelection(ExplorerView& source, const QDir& root, const QString& to, const InfoViewTransfersTab& tab,
                     CopyFigures& figures)
{
    root.mkpath(to);
    std::unique_ptr<ExplorerView> target = openFolder(to);

    QTableView* table = focusTable(source);
    QTest::keyClick(table, Qt::Key_A, kCopyControl);
    QTest::keyClick(table, Qt::Key_C, kCopyControl);
    if (!waitFor([] { return CutCopyPaste::items().size() == kCopyFiles; }))
        qFatal("the selection was not copied");
    pointerOut(source);

    table = focusTable(*target);
    QDialog* dialog = nullptr;
    {
        bench::StallWatch watch;
        QTest::keyClick(table, Qt::Key_V, kCopyControl);
        if (!waitFor([&dialog] { return (dialog = shownDialog(QStringLiteral("dropConfirmDialog"))) != nullptr; }))
            qFatal("no confirmation was shown");
        dialog->repaint();
        QApplication::processEvents();
        figures.confirmationStalls.push_back(watch.worst());
    }
    auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("dropConfirmOk"));
    if (!ok)
        qFatal("the confirmation has no OK button");

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    const QString shownTarget = QStringLiteral("local:") + to;
    if (!waitFor([&tab, &shownTarget] {
            const TransferJob* row = transferRowInto(tab, shownTarget);
            return row && (row->bytes > 0 || row->doneFiles > 0 || row->isFinish);
        }))
        qFatal("the copy showed no progress");
    figures.firstProgress.push_back(clock.nsecsElapsed() / 1e6);
    if (!waitFor([&tab, &shownTarget] {
            const TransferJob* row = transferRowInto(tab, shownTarget);
            return row && row->isFinish;
        }))
        qFatal("the copy did not end");
    figures.totals.push_back(clock.nsecsElapsed() / 1e6);
    pointerOut(*target);

    if (QDir(root.filePath(to)).entryList(QDir::Files).size() != kCopyFiles)
        qFatal("not every selected file was copied");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::DaemonWorld world;
    if (!world.start())
        return 1;
    FetchRemoteList remotes;
    Providers providers;
    FetchRemoteList::setInstance(&remotes);
    Providers::setInstance(&providers);
    QCoro::waitFor(remotes.fetchAllRemoteDetails());

    const QDir root(world.daemon.localRoot());
    root.mkpath(QStringLiteral("picked"));
    for (int i = 0; i < kCopyFiles; ++i) {
        QFile file(root.filePath(QStringLiteral("picked/photo_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(512 + i % 1024, 'x')) < 0) {
            std::fprintf(stderr, "cannot make the folder\n");
            return 1;
        }
    }

    {
        ModifierKeyTracker modifiers;
        InfoViewTransfersTab transfers({});
        transfers.resize(1200, 400);
        transfers.show();
        std::unique_ptr<ExplorerView> source = openFolder(QStringLiteral("picked"));
        CopyFigures figures;
        for (int i = 0; i < kRepetitions; ++i) {
            figures.floors.push_back(daemonSyncCopy(QStringLiteral("picked"), QStringLiteral("floor%1").arg(i)));
            copyBySelection(*source, root, QStringLiteral("copied%1").arg(i), transfers, figures);
        }
        bench::reportFigure("copy of 10,000 selected files, longest stall while the confirmation opens (ms)",
                            bench::median(figures.confirmationStalls), "value<=100");
        bench::reportFigure("copy of 10,000 selected files, confirmed to first progress shown (ms)",
                            bench::median(figures.firstProgress), "value<=2000");
        bench::reportFigure("copy of 10,000 selected files, confirmed to shown as ended (ms)",
                            bench::median(figures.totals), bench::median(figures.floors), "ratio<=1.5");
    }
    FetchRemoteList::setInstance(nullptr);
    Providers::setInstance(nullptr);
    return 0;
}
