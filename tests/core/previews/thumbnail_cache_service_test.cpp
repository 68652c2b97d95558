#include "previews/thumbnail_cache_service.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace cirrodesk::test {

namespace {

using namespace std::chrono_literals;

QByteArray thumbnailPng()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A cache in a folder of its own whose waits between attempts are recorded
// instead of slept.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listen());
        service.wait = [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            waits.append(delay);
            return []() -> QCoro::Task<void> { co_return; }();
        };
    }

    QUrl url(const QString& path = QStringLiteral("/thumb")) const { return QUrl(server.url() + path); }

    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/support/thumbnail_cache");
    ThumbnailCacheService service { folder };
    FakeHttpServer server;
    QList<std::chrono::milliseconds> waits;
};

} // namespace

TEST(ThumbnailCacheNamesTest, RecordNamesBecomeSafeFileNames)
{
    EXPECT_EQ(ThumbnailCacheService::fileNameForRecord(QStringLiteral("AbC-12.3_x")), QStringLiteral("AbC-12.3_x.jpg"));
    EXPECT_EQ(ThumbnailCacheService::fileNameForRecord(QStringLiteral("a/b+c=d\u00e9")), QStringLiteral("a_b_c_d_.jpg"));
    EXPECT_EQ(ThumbnailCacheService::fileNameForRecord(QStringLiteral("../x")), QStringLiteral(".._x.jpg"));
}

TEST_F(ThumbnailCacheTest, BusyAnswersAreRetriedAndTheFileAppearsAfterTheWaits)
{
    for (int i = 0; i < 3; ++i)
        server.enqueue("GET", QStringLiteral("/thumb"), FakeHttpServer::Response::text("busy", 503));
    server.route("GET", QStringLiteral("/thumb"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(thumbnailPng(), 200, "image/png");
    });
    EXPECT_FALSE(service.getCachedThumbnail(QStringLiteral("rec/1")).has_value());
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the first call makes the folder";

    const std::optional<QString> file = awaitTask(service.downloadAndCache(QStringLiteral("rec/1"), url()));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, folder + QStringLiteral("/rec_1.jpg"));
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds> { 1s, 2s, 4s }));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/thumb")).size(), 4);
    QFile written(*file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), thumbnailPng());
    EXPECT_EQ(service.getCachedThumbnail(QStringLiteral("rec/1")), file);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("rec_1.jpg") });
}

TEST_F(ThumbnailCacheTest, OnlyBusyAnswersAndLostConnectionsAreRetried)
{
    struct Case {
        const char* name;
        QList<FakeHttpServer::Response> answers;
        int requests;
        QList<std::chrono::milliseconds> waits;
    };
    const FakeHttpServer::Response tooMany = FakeHttpServer::Response::text("slow down", 429);
    FakeHttpServer::Response dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        { "429 four times", { tooMany, tooMany, tooMany, tooMany }, 4, { 1s, 2s, 4s } },
        { "404", { FakeHttpServer::Response::text("no", 404) }, 1, {} },
        { "500", { FakeHttpServer::Response::text("no", 500) }, 1, {} },
        { "not a picture", { FakeHttpServer::Response::text("<html>login</html>", 200, "text/html") }, 1, {} },
        // The network stack itself resends a request once when a kept-alive
        // connection closes, so only the attempts' waits are counted here.
        { "lost connections", QList<FakeHttpServer::Response>(12, dropped), -1, { 1s, 2s, 4s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        waits.clear();
        for (const FakeHttpServer::Response& answer : c.answers)
            server.enqueue("GET", QStringLiteral("/other"), answer);
        EXPECT_FALSE(awaitTask(service.downloadAndCache(QStringLiteral("other"), url(QStringLiteral("/other")))));
        if (c.requests >= 0) {
            EXPECT_EQ(server.requestsTo(QStringLiteral("/other")).size(), c.requests);
        } else {
            EXPECT_GE(server.requestsTo(QStringLiteral("/other")).size(), 4);
        }
        EXPECT_EQ(waits, c.waits);
        EXPECT_FALSE(service.getCachedThumbnail(QStringLiteral("other")).has_value());
    }
}

TEST_F(ThumbnailCacheTest, StalledAndOversizedAnswersFailWithoutTouchingTheCachedFile)
{
    QDir().mkpath(folder);
    QFile old(folder + QStringLiteral("/keep.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(thumbnailPng());
    old.close();

    service.requestLimit = 300ms;
    FakeHttpServer::Response slow = FakeHttpServer::Response::text(thumbnailPng(), 200, "image/png");
    slow.delayMs = 3000;
    server.route("GET", QStringLiteral("/slow"), [slow](const FakeHttpServer::Request&) { return slow; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(awaitTask(service.downloadAndCache(QStringLiteral("keep"), url(QStringLiteral("/slow")))));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "each attempt ends at the time limit";

    service.maxPictureBytes = 100;
    server.route("GET", QStringLiteral("/big"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(QByteArray(5000, 'x') + thumbnailPng(), 200, "image/png");
    });
    EXPECT_FALSE(awaitTask(service.downloadAndCache(QStringLiteral("keep"), url(QStringLiteral("/big")))));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/big")).size(), 1) << "a picture too large is not asked again";

    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), thumbnailPng());
}

TEST_F(ThumbnailCacheTest, PruningDeletesTheLeastRecentlyReadFilesDownToTheLimit)
{
    QDir().mkpath(folder);
    const qint64 mib = 1024 * 1024;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sparse files: the sizes count, the disk is not filled.
    const auto make = [this, &now](const QString& name, qint64 size, int minutesAgo) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-60 * minutesAgo), QFileDevice::FileAccessTime));
    };
    make(QStringLiteral("a.jpg"), 100 * mib, 10);
    make(QStringLiteral("b.jpg"), 100 * mib, 30);
    QDir().mkpath(folder + QStringLiteral("/sub"));
    awaitTask(service.pruneIfNeeded());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "exactly the limit is left alone";

    make(QStringLiteral("c.jpg"), 30 * mib, 20);
    make(QStringLiteral("d.jpg"), 20 * mib, 5);
    awaitTask(service.pruneIfNeeded());
    // 250 MiB: b (oldest) goes and leaves 150 MiB.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList { QStringLiteral("a.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg") }));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/sub")).isDir());
}

} // namespace cirrodesk::test
