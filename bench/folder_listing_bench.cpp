// Lists a folder of 100,000 files from a real rclone daemon into the shown,
// sorted table of a new explorer tab, beside the daemon's own operations/list
// time for the same folder and request (the HTTP answer, not decoded);
// measures what the process holds once the rows are shown and at its peak
// while listing (resident memory, beside the size of the daemon's JSON
// answer), and watches the interface thread for stalls while the listing
// runs. Then the same for a folder of 1,000,000 files, how long a click on a
// column header takes to show its rows in the new order, and the longest
// stall while typing a name into the table. Every figure is the median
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
#include "ui/explorer/explorer_action_dialogs.h"
#include "ui/explorer/explorer_list_view.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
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
    double peakMb = 0;
};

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
    benchResetPeak();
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
    shown.peakMb = (benchPeakBytes() - before) / 1e6;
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

// Keys typed into the table, until the search they start has ended: the
// longest interface stall meanwhile.
double typeIntoTable(QTableView& table, const QString& keys)
{
    StallWatch watch;
    QApplication::setKeyboardInputInterval(3600000);
    for (const QChar key : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QCoreApplication::sendEvent(&table, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(key));
        QCoreApplication::sendEvent(&table, &release);
        QApplication::processEvents();
    }
    while (QThreadPool::globalInstance()->activeThreadCount() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    QApplication::setKeyboardInputInterval(0);
    return watch.worst();
}

// The copy confirmation of a drop of the items, from the call until it is
// shown and painted: the longest interface stall meanwhile.
double openDropConfirmation(const QList<FileItem>& items)
{
    StallWatch watch;
    QCoro::Task<bool> asked = showDropConfirmDialog(QPointer<QWidget>(), items, false, QStringLiteral("target"));
    QDialog* dialog = nullptr;
    while (!dialog) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("dropConfirmDialog") && widget->isVisible())
                dialog = qobject_cast<QDialog*>(widget);
        }
    }
    dialog->repaint();
    QApplication::processEvents();
    const double stall = watch.worst();
    dialog->reject();
    QCoro::waitFor(std::move(asked));
    return stall;
}

struct FolderFigures {
    std::vector<double> floors, listings, stalls, held, peaks, json, sorts, sortStalls, typing, confirmations;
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
        figures.peaks.push_back(shown.peakMb);
    }
    for (int round = 0; withSorts && round < kRepetitions; ++round) {
        // A name that no row has: every row is looked at.
        figures.typing.push_back(typeIntoTable(*view->table(), QStringLiteral("qqx")));
        QList<FileItem> dropped;
        for (qsizetype row = 1; row <= 10000 && row < view->state()->children().size(); ++row)
            dropped.append(view->state()->children().at(row));
        figures.confirmations.push_back(openDropConfirmation(dropped));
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
    bench::reportFigure("listing: 100,000 files at the peak of listing, beside their JSON answer (MB)",
                        bench::median(big.peaks), bench::median(big.json), "ratio<=2");
    bench::reportFigure("listing: 100,000 files, longest interface stall (ms)", bench::median(big.stalls),
                        "value<=50");
    const FolderFigures huge = measureFolder(QStringLiteral("huge"), kBenchHugeFiles, true);
    bench::reportFigure("listing: 1,000,000 files into the sorted table (ms)", bench::median(huge.listings),
                        bench::median(huge.floors), "ratio<=1.3");
    bench::reportFigure("listing: 1,000,000 files held, beside their JSON answer (MB)", bench::median(huge.held),
                        bench::median(huge.json), "ratio<=1.5");
    bench::reportFigure("listing: 1,000,000 files at the peak of listing, beside their JSON answer (MB)",
                        bench::median(huge.peaks), bench::median(huge.json), "ratio<=2");
    bench::reportFigure("listing: 1,000,000 files, longest interface stall (ms)", bench::median(huge.stalls),
                        "value<=100");
    bench::reportFigure("listing: 1,000,000 files, longest stall typing a name no row has (ms)",
                        bench::median(huge.typing), "value<=50");
    bench::reportFigure("copy confirmation of 10,000 files, longest stall while it opens (ms)",
                        bench::median(huge.confirmations), "value<=100");
    bench::reportFigure("listing: 1,000,000 rows re-sorted by a header click (ms)", bench::median(huge.sorts),
                        "value<=1000");
    bench::reportFigure("listing: longest interface stall while re-sorting (ms)", bench::median(huge.sortStalls),
                        "value<=100");
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
