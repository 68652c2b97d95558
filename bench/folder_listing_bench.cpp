// Lists a folder of 100,000 files from a real rclone daemon into the shown,
// sorted table of a new explorer tab, beside the daemon's own operations/list
// time for the same folder and request (the HTTP answer, not decoded);
// measures what the process holds once the rows are shown and at its peak
// while listing (resident memory, beside the size of the daemon's JSON
// answer), and watches the interface thread for stalls while the listing
// runs. Then the same for a folder of 1,000,000 files, a click on the name
// column's header until its rows are painted in the new order, and the
// longest stall of a key typed into the table (one that matches no name, and
// keys that find a row far down). Memory is read twice: the process's
// resident size from /proc, and what the allocator hands out (what the
// model, its rows and items hold). The first frame painted once the rows are
// in is timed by itself. Every figure is the median of several
// repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target folder_listing_bench && build-bench/bench/folder_listing_bench

#include "base/global.h"
#include "bench_daemon_world.h"
#include "bench_report.h"
#include "bench_stall_watch.h"

#include "rc/api_transport.h"
#include "rc/file_item.h"
#include "rc/rc_request_options.h"
#include "ui/explorer/explorer_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kBenchFiles = 100000;
constexpr int kBenchHugeFiles = 1000000;
constexpr int kRepetitions = 5;

// Runs the event loop until the listing of the view has ended.
void benchWaitForListing(ExplorerListView& view)
{
    if (!view.state()->isLoading())
        return;
    QEventLoop loop;
    QObject::connect(view.state(), &ExplorerListViewState::changed, &loop, [&view, &loop] {
        if (!view.state()->isLoading())
            loop.quit();
    });
    loop.exec();
}

// Lets go of what earlier work left to be freed later: the rows let go on
// workers and the replies deleted later, before memory is measured.
void benchSettle()
{
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct DaemonList {
    double ms = 0;
    double jsonMb = 0;
};

// The daemon's own operations/list of the folder, asked as the explorer asks
// it (the same options: MIME types, original ids): the HTTP answer, not
// decoded.
DaemonList daemonOperationsList(const QString& folder)
{
    nlohmann::ordered_json body { { "fs", "local:" }, { "remote", folder.toStdString() },
                                  { "opt", API::_buildOptions(false, false) } };
    // Without a time limit, as the listing asks.
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    QElapsedTimer clock;
    clock.start();
    const RcResponse response = QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
    DaemonList list { clock.nsecsElapsed() / 1e6, double(response.body.size()) / 1e6 };
    if (!response.isOk())
        qFatal("operations/list failed");
    return list;
}

struct ShownListing {
    double ms = 0;
    double stallMs = 0;
    double heldMb = 0;
    double heapMb = 0;
    double peakMb = 0;
    // The first frame that shows the rows, painted once they are in.
    double frameMs = 0;
};

// The bytes the allocator has handed out and not got back.
double benchHeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The peak resident memory of the process since the last reset, in bytes.
double benchPeakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    }
    return 0;
}

// Starts the peak over from the memory held now.
void benchResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("cannot reset the peak resident memory");
}

// A new explorer tab on the folder: the time until the sorted table has
// painted its first rows, the longest interface stall meanwhile, and what
// the tab holds in memory once the rows are shown.
ShownListing showFolder(const QString& path, int entries, std::unique_ptr<ExplorerListView>& view)
{
    // The rows of an earlier tab are let go on a worker.
    view.reset();
    benchSettle();
    const double before = bench::residentBytes();
    const double heapBefore = benchHeapBytes();
    benchResetPeak();
    FileItem folder;
    folder.isDir = true;
    folder.remote = QStringLiteral("local");
    folder.path = path;
    folder.size = -1;
    ShownListing shown;
    {
        bench::StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        view = std::make_unique<ExplorerListView>(RemoteItem(QStringLiteral("local"), QStringLiteral("alias")), folder);
        view->resize(900, 700);
        view->show();
        benchWaitForListing(*view);
        QElapsedTimer frame;
        frame.start();
        view->table()->viewport()->repaint();
        shown.frameMs = frame.nsecsElapsed() / 1e6;
        shown.ms = clock.nsecsElapsed() / 1e6;
        shown.stallMs = watch.worst();
    }
    if (view->table()->model()->rowCount() != entries + 1)
        qFatal("the table does not hold every entry");
    shown.peakMb = (benchPeakBytes() - before) / 1e6;
    benchSettle();
    shown.heldMb = (bench::residentBytes() - before) / 1e6;
    shown.heapMb = (benchHeapBytes() - heapBefore) / 1e6;
    return shown;
}

struct SortClick {
    double ms = 0;
    double stallMs = 0;
};

// A click of the mouse on a column's header, until the rows are painted in
// the new order.
SortClick clickHeader(ExplorerListView& view, int column)
{
    QHeaderView* header = view.table()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    SortClick click;
    bench::StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    // The click starts the sort; the rows in the new order come later.
    QEventLoop loop;
    bool shown = false;
    QObject::connect(view.state(), &ExplorerListViewState::changed, &loop, [&view, &loop, &shown] {
        if (!view.state()->isLoading()) {
            shown = true;
            loop.quit();
        }
    });
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (!shown)
        loop.exec();
    view.table()->viewport()->repaint();
    click.ms = clock.nsecsElapsed() / 1e6;
    click.stallMs = watch.worst();
    return click;
}

// Keys typed into the table one after another, each until the search it
// starts has ended and the table is painted: the longest interface stall
// meanwhile. A pause longer than the input interval before the first key
// starts a new search.
double typeIntoTable(QTableView& table, const QString& keys)
{
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() <= QApplication::keyboardInputInterval())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    bench::StallWatch watch;
    for (const QChar key : keys) {
        QTest::keyClick(&table, key.toLatin1());
        while (QThreadPool::globalInstance()->activeThreadCount() > 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        table.viewport()->repaint();
    }
    return watch.worst();
}

struct FolderFigures {
    std::vector<double> floors, listings, stalls, held, heap, peaks, json, sorts, sortStalls, typingNone,
        typingFound, frames;
};

// The name of the table's current row.
QString benchCurrentName(ExplorerListView& view)
{
    const QModelIndex current = view.table()->currentIndex();
    return current.isValid() ? view.state()->children().name(current.row()).toString() : QString();
}

// Floor and listing taken in turn, so a disturbed moment of the machine
// weighs on both alike; then keys typed into the table and clicks on the
// name column's header, which turn its order around each time.
FolderFigures measureFolder(const QString& path, int entries, bool withKeys)
{
    FolderFigures figures;
    std::unique_ptr<ExplorerListView> view;
    for (int i = 0; i < kRepetitions; ++i) {
        const DaemonList floor = daemonOperationsList(path);
        figures.floors.push_back(floor.ms);
        figures.json.push_back(floor.jsonMb);
        const ShownListing shown = showFolder(path, entries, view);
        figures.listings.push_back(shown.ms);
        figures.stalls.push_back(shown.stallMs);
        figures.held.push_back(shown.heldMb);
        figures.heap.push_back(shown.heapMb);
        figures.peaks.push_back(shown.peakMb);
        figures.frames.push_back(shown.frameMs);
    }
    for (int round = 0; withKeys && round < kRepetitions; ++round) {
        view->table()->setFocus();
        view->table()->setCurrentIndex(view->table()->model()->index(1, 0));
        // A key no name starts with: every row is looked at.
        figures.typingNone.push_back(typeIntoTable(*view->table(), QStringLiteral("q")));
        // Keys that each find a row further down, the last one near the end.
        const QString wanted = QStringLiteral("file_099") + QString::number(round);
        figures.typingFound.push_back(typeIntoTable(*view->table(), wanted));
        if (!benchCurrentName(*view).startsWith(wanted))
            qFatal("the typed name was not found");
    }
    for (int round = 0; withKeys && round < kRepetitions; ++round) {
        const SortClick click = clickHeader(*view, 0);
        const ListingRows& rows = view->state()->children();
        const bool ascending = rows.name(1) < rows.name(rows.size() - 1);
        if (ascending != (view->table()->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder))
            qFatal("the rows are not in the order the header shows");
        figures.sorts.push_back(click.ms);
        figures.sortStalls.push_back(click.stallMs);
    }
    view.reset();
    QThreadPool::globalInstance()->waitForDone();
    return figures;
}

bool benchMakeFolder(const QDir& root, const QString& name, int files, bool sized)
{
    root.mkpath(name);
    for (int i = 0; i < files; ++i) {
        QFile file(root.filePath(name + QStringLiteral("/file_%1.dat").arg(files - i, 7, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Sizes that differ, so a sort by size moves the rows.
        if (sized && i % 7 && !file.resize((i * 37) % 4096))
            return false;
    }
    return true;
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

    const QDir root(world.daemon.localRoot());
    if (!benchMakeFolder(root, QStringLiteral("big"), kBenchFiles, false)
        || !benchMakeFolder(root, QStringLiteral("huge"), kBenchHugeFiles, true)) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }

    const auto reportListing = [](const FolderFigures* figures, const char* count) {
        const std::string files = std::string("listing: ") + count + " files";
        bench::reportFigure(files + " into the sorted table (ms)", bench::median(figures->listings),
                            bench::median(figures->floors), "ratio<=1.2");
        bench::reportFigure(files + " held by the process, beside their JSON answer (MB)",
                            bench::median(figures->held), bench::median(figures->json), "ratio<=1.5");
        bench::reportFigure(files + " held on the heap by the model and its rows, beside their JSON answer (MB)",
                            bench::median(figures->heap), bench::median(figures->json), "ratio<=1.5");
        bench::reportFigure(files + " at the peak of listing, beside their JSON answer (MB)",
                            bench::median(figures->peaks), bench::median(figures->json), "ratio<=2");
        bench::reportFigure(files + ", longest interface stall (ms)", bench::median(figures->stalls), "value<=50");
        // Within one frame at 60 Hz, whatever the number of rows: painting
        // the rows in view walks none of the others.
        bench::reportFigure(files + ", the first frame of the rows painted (ms)", bench::median(figures->frames),
                            "value<=16");
    };
    const FolderFigures big = measureFolder(QStringLiteral("big"), kBenchFiles, false);
    reportListing(&big, "100,000");
    const FolderFigures huge = measureFolder(QStringLiteral("huge"), kBenchHugeFiles, true);
    reportListing(&huge, "1,000,000");
    bench::reportFigure("listing: 1,000,000 files, longest stall of a typed key no name starts with (ms)",
                        bench::median(huge.typingNone), "value<=50");
    bench::reportFigure("listing: 1,000,000 files, longest stall of typed keys that find a row (ms)",
                        bench::median(huge.typingFound), "value<=50");
    bench::reportFigure("listing: 1,000,000 rows re-sorted by a click on the name header (ms)",
                        bench::median(huge.sorts), "value<=1000");
    bench::reportFigure("listing: longest interface stall while re-sorting by name (ms)",
                        bench::median(huge.sortStalls), "value<=99.9");
    return 0;
}
