// Reads a generated library of 100,000 photos from the local CloudKit
// stand-in into a photo cache file, page by page as a full sync does, and
// reports the time per 1,000 photos beside the stand-in's own time to build
// its answers (the median of several reads), and the size of the file. Then times the listings the photo
// remote makes from the cache: the years, the days of a month, a day's
// photos, and an album of 10,000 members.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target photo_cache_bench && build-bench/bench/photo_cache_bench

#include "bench_report.h"

#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/photos_service.h"
#include "support/await_task.h"
#include "support/fake_cloudkit_library.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kPhotoBenchCount = 100000;
constexpr int kPhotoBenchAlbumMembers = 10000;
constexpr int kPhotoBenchReads = 5;

struct PhotoBenchWorld {
    QTemporaryDir folder;
    test::FakeHttpServer server;
    test::FakeCloudKitLibrary library {server};
    QNetworkAccessManager network;
    std::unique_ptr<ICloudPhotoCacheDb> cache;
};

PhotoBenchWorld* g_photoWorld = nullptr;

QCoro::Task<qint64> photoBenchSync(PhotosService service, ICloudPhotoCacheDb* cache)
{
    qint64 stored = 0;
    auto pages = service.fetchAllAssets();
    for (auto it = co_await pages.begin(); it != pages.end(); co_await ++it) {
        if ((*it).isFailure())
            throw std::runtime_error((*it).error().toString().toStdString());
        co_await cache->upsertAssets((*it).value(), LibraryType::personal);
        stored += (*it).value().size();
    }
    co_return stored;
}

// Every photo read into an emptied cache, page by page; the floor is the
// stand-in's own time to build the answers of that same read. The median of
// several reads.
void BM_PhotoCacheFullRead(benchmark::State& state)
{
    PhotoBenchWorld& w = *g_photoWorld;
    std::vector<double> reads, floors;
    for (auto _ : state) {
        for (int i = 0; i < kPhotoBenchReads; ++i) {
            test::awaitTask(w.cache->clearAll());
            w.library.servingMs = 0;
            ICloudSession session;
            session.clientId = QStringLiteral("auth-bench");
            PhotosService service(CloudKitClient(w.library.databaseUrl(), session, &w.network));
            QElapsedTimer clock;
            clock.start();
            const qint64 stored = test::awaitTask(photoBenchSync(service, w.cache.get()));
            const double ms = clock.nsecsElapsed() / 1e6;
            if (stored != kPhotoBenchCount)
                state.SkipWithError("not every photo was stored");
            reads.push_back(ms / (stored / 1000.0));
            floors.push_back(w.library.servingMs / (stored / 1000.0));
        }
        state.counters["ms_per_1000"] = bench::median(reads);
        state.counters["fake_ms_per_1000"] = bench::median(floors);
    }
    bench::reportFigure("photo cache full read per 1,000 photos (ms)", bench::median(reads), bench::median(floors),
                        "ratio<=2");
    bench::reportFigure("photo cache file size (MB)", QFileInfo(w.cache->path()).size() / 1e6, "value<=200");
    // The album the album listing reads.
    QStringList members;
    for (int i = 0; i < kPhotoBenchAlbumMembers; ++i)
        members.append(QStringLiteral("A%1").arg(i * 7));
    test::awaitTask(w.cache->addAssetsToAlbum(members, QStringLiteral("Big")));
}

template <typename Fn>
void photoBenchQuery(benchmark::State& state, const char* figure, Fn fn)
{
    double best = -1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        fn();
        const double ms = clock.nsecsElapsed() / 1e6;
        best = best < 0 ? ms : std::min(best, ms);
    }
    bench::reportFigure(figure, best, "value<=100");
}

void BM_PhotoCacheYears(benchmark::State& state)
{
    photoBenchQuery(state, "photo cache years (ms)", [] {
        benchmark::DoNotOptimize(test::awaitTask(g_photoWorld->cache->getDistinctYears(LibraryType::personal)));
    });
}

void BM_PhotoCacheDays(benchmark::State& state)
{
    photoBenchQuery(state, "photo cache days of a month (ms)", [] {
        benchmark::DoNotOptimize(test::awaitTask(
            g_photoWorld->cache->getDistinctDays(QStringLiteral("2024"), QStringLiteral("06"), LibraryType::personal)));
    });
}

void BM_PhotoCacheDayPhotos(benchmark::State& state)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-06-15T00:00:00Z"), Qt::ISODate);
    photoBenchQuery(state, "photo cache photos of a day (ms)", [start] {
        benchmark::DoNotOptimize(
            test::awaitTask(g_photoWorld->cache->queryByDateRange(start, start.addDays(1), LibraryType::personal)));
    });
}

void BM_PhotoCacheAlbum(benchmark::State& state)
{
    photoBenchQuery(state, "photo cache album of 10,000 photos (ms)", [] {
        const auto photos = test::awaitTask(g_photoWorld->cache->queryByAlbum(QStringLiteral("Big"), LibraryType::personal));
        benchmark::DoNotOptimize(photos);
    });
}

BENCHMARK(BM_PhotoCacheFullRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhotoCacheYears)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PhotoCacheDays)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PhotoCacheDayPhotos)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PhotoCacheAlbum)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PhotoBenchWorld world;
    if (!world.folder.isValid() || !world.server.listen())
        return 1;
    // Ten minutes apart: 100,000 photos span about two years.
    world.library.generatePhotos(kPhotoBenchCount, 1704067200000, 600000);
    const QString folder = world.folder.path();
    world.cache = std::make_unique<ICloudPhotoCacheDb>([folder] { return folder; });
    g_photoWorld = &world;

    benchmark::Initialize(&argc, argv);
    // Registered in this order: the read fills the cache the queries use.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::awaitTask(world.cache->close());
    g_photoWorld = nullptr;
    return 0;
}
