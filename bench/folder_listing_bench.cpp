// Lists a folder of 100,000 files from a real rclone daemon into the shown,
// sorted table of a new explorer tab, beside the daemon's own operations/list
// time for the same folder (the HTTP answer, not decoded); measures what the
// tab then holds in memory, beside the size of the daemon's JSON answer, and
// watches the interface thread for stalls while the listing runs. Then the
// same for a folder of 1,000,000 files, and how long a click on a column
// header takes to show its rows in the new order. Every figure is the median
// of several repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target folder_listing_bench && build-bench/bench/folder_listing_bench

#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "base/global.h"
#include "bench_report.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "rc/api_transport.h"
#include "rc/file_item.h"
#include "rc/rc_request_options.h"
#include "support/api_test_fixture.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "ui/explorer/explorer_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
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

// The longest time the interface thread did not get to a 5 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double gap = _clock.nsecsElapsed() / 1e6;
            _worst = std::max(_worst, gap);
            _clock.restart();
        });
        _clock.start();
        _timer.start();
    }
    double worst() const { return _worst; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _worst = 0;
};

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

// The daemon's own operations/list of the folder: the HTTP answer, not decoded.
DaemonList daemonOperationsList(const QString& folder)
{
    nlohmann::ordered_json body { { "fs", "local:" }, { "remote", folder.toStdString() },
                                  { "opt", { { "showOrigIDs", true }, { "showHash", false } } } };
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
};

// A new explorer tab on the folder: the time until the sorted table has
// painted its first rows, the longest interface stall meanwhile, and what
// the tab holds in memory once the rows are shown.
ShownListing showFolder(const QString& path, int entries, std::unique_ptr<ExplorerListView>& view)
{
    // The rows of an earlier tab are let go on a worker.
    view.reset();
    benchSettle();
    const double before = bench::residentBytes();
    FileItem folder;
    folder.isDir = true;
    folder.remote = QStringLiteral("local");
    folder.path = path;
    folder.size = -1;
    ShownListing shown;
    {
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        view = std::make_unique<ExplorerListView>(RemoteItem(QStringLiteral("local"), QStringLiteral("alias")), folder);
        view->resize(900, 700);
        view->show();
        benchWaitForListing(*view);
        view->table()->viewport()->repaint();
        shown.ms = clock.nsecsElapsed() / 1e6;
        shown.stallMs = watch.worst();
    }
    if (view->table()->model()->rowCount() != entries + 1)
        qFatal("the table does not hold every entry");
    benchSettle();
    shown.heldMb = (bench::residentBytes() - before) / 1e6;
    return shown;
}

struct SortClick {
    double ms = 0;
    double stallMs = 0;
};

// A click on a column header, until the rows are painted in the new order.
SortClick clickHeader(ExplorerListView& view, int column, Qt::SortOrder order)
{
    SortClick click;
    StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    const int generation = view.state()->loadGeneration();
    view.state()->model()->sort(column, order);
    QEventLoop loop;
    QObject::connect(view.state(), &ExplorerListViewState::changed, &loop, [&view, &loop, generation] {
        if (view.state()->loadGeneration() > generation && !view.state()->isLoading())
            loop.quit();
    });
    loop.exec();
    view.table()->viewport()->repaint();
    click.ms = clock.nsecsElapsed() / 1e6;
    click.stallMs = watch.worst();
    return click;
}

struct FolderFigures {
    std::vector<double> floors, listings, stalls, held, json, sorts, sortStalls;
};

// Floor and listing taken in turn, so a disturbed moment of the machine
// weighs on both alike; then header clicks that alternate between two
// orders.
FolderFigures measureFolder(const QString& path, int entries, bool withSorts)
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
    }
    for (int round = 0; withSorts && round < kRepetitions; ++round) {
        const SortClick click = round % 2 == 0 ? clickHeader(*view, 2, Qt::DescendingOrder)
                                               : clickHeader(*view, 0, Qt::AscendingOrder);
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
    struct {
        test::TempEnvironment environment;
        std::unique_ptr<Preferences> preferences;
        std::unique_ptr<SecureSharedPreferences> secure;
        std::unique_ptr<ConnectionController> controller;
        test::RcloneDaemonFixture daemon;
    } world;
    world.preferences = std::make_unique<Preferences>(world.environment.root() + QStringLiteral("/preferences.ini"));
    world.secure = std::make_unique<SecureSharedPreferences>(*world.preferences);
    world.controller = std::make_unique<ConnectionController>(world.preferences.get(), world.secure.get());
    ConnectionController::setInstance(world.controller.get());
    // The remote-control client reads the selection as the application wires it.
    installRcClientContext();
    QString error;
    if (!world.daemon.start(&error)) {
        std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(error));
        return 1;
    }
    const auto record = test::ApiTest::connectionRecord(world.daemon.address().chopped(1), world.daemon.user(), world.daemon.password());
    world.controller->setSelectedConnection(record);

    const QDir root(world.daemon.localRoot());
    if (!benchMakeFolder(root, QStringLiteral("big"), kBenchFiles, false)
        || !benchMakeFolder(root, QStringLiteral("huge"), kBenchHugeFiles, true)) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }

    const FolderFigures big = measureFolder(QStringLiteral("big"), kBenchFiles, false);
    bench::reportFigure("listing: 100,000 files into the sorted table (ms)", bench::median(big.listings),
                        bench::median(big.floors), "ratio<=1.2");
    bench::reportFigure("listing: 100,000 files held, beside their JSON answer (MB)", bench::median(big.held),
                        bench::median(big.json), "ratio<=1.5");
    bench::reportFigure("listing: 100,000 files, longest interface stall (ms)", bench::median(big.stalls),
                        "value<=50");
    const FolderFigures huge = measureFolder(QStringLiteral("huge"), kBenchHugeFiles, true);
    bench::reportFigure("listing: 1,000,000 files into the sorted table (ms)", bench::median(huge.listings),
                        bench::median(huge.floors), "ratio<=1.3");
    bench::reportFigure("listing: 1,000,000 files held, beside their JSON answer (MB)", bench::median(huge.held),
                        bench::median(huge.json), "ratio<=1.5");
    bench::reportFigure("listing: 1,000,000 files, longest interface stall (ms)", bench::median(huge.stalls),
                        "value<=100");
    bench::reportFigure("listing: 1,000,000 rows re-sorted by a header click (ms)", bench::median(huge.sorts),
                        "value<=1000");
    bench::reportFigure("listing: longest interface stall while re-sorting (ms)", bench::median(huge.sortStalls),
                        "value<=100");
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
