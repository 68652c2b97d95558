/*
 * Runs thumbnail batches over a small photo library and checks which photos are looked up, in what
 * order, how many are downloaded and when a run stops. The options carry callbacks that write to
 * the maps and lists of the test class, and the run asks that same state whether a picture has
 * already been delivered. A test adds its photos first, waits for the run to end and then reads
 * the recorded calls and the library's counters.
 */
#include "photo_grid/thumbnail_run.h"

#include "support/await_task.h"
#include "support/photo_thumbnail_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

class ThumbnailRunTest : public ::testing::Test {
protected:
    // The callbacks capture this and the options point into the fixture, so they must not outlive
    // the test object. Tests that need inView or stillShown set them on the returned copy.
    ThumbnailRunOptions options()
    {
        ThumbnailRunOptions run;
        run.thumbnails = &photos.thumbnails;
        run.source = photos.source();
        // Answers from what was delivered, not from the cache, so a test that wants a second visit
        // must clear delivered first.
        run.hasThumbnail = [this](const QString& name) { return delivered.contains(name); };
        // A repeated name replaces its entry, so the size of delivered counts distinct photos.
        run.onThumbnail = [this](const QString& name, const QString& file) { delivered.insert(name, file); };
        // One entry per call keeps the batch sizes and the order inside each batch visible.
        run.onLookup = [this](const QStringList& names) { lookups.append(names); };
        return run;
    }
    // The range must lie within the photos already added, since at() does not accept an index past
    // the end.
    QStringList recordNames(int first, int count) const
    {
        QStringList names;
        for (int i = first; i < first + count; ++i)
            names.append(photos.library.photos.at(i).recordName);
        return names;
    }

    PhotoThumbnailFixture photos;
    QHash<QString, QString> delivered;
    QList<QStringList> lookups;
};

} // namespace

TEST_F(ThumbnailRunTest, UncachedPhotosAreLookedUpByFiftyAndDownloadedAtMostSixAtATime)
{
    photos.addPhotos(120, 25);
    awaitTask(runThumbnailBatches(recordNames(0, 120), options()));

    QList<qsizetype> sizes;
    for (const QStringList& lookup : std::as_const(lookups))
        sizes.append(lookup.size());
    // 120 names make two full batches and a rest of 20.
    EXPECT_EQ(sizes, (QList<qsizetype> { 50, 50, 20 }));
    EXPECT_EQ(lookups.value(0), recordNames(0, 50)) << "in display order when nothing is in view";
    EXPECT_EQ(photos.library.thumbnailDownloads, 120);
    // Equality checks both sides: more downloads at once would fail, and so would a run that never
    // fills a group.
    EXPECT_EQ(photos.library.maxThumbnailsInFlight, kThumbnailDownloadGroup);
    ASSERT_EQ(delivered.size(), 120);
    EXPECT_TRUE(QFileInfo(delivered.value(QStringLiteral("A7"))).isFile());

    // A second visit finds every picture in the cache: no lookup, no download.
    delivered.clear();
    lookups.clear();
    awaitTask(runThumbnailBatches(recordNames(0, 120), options()));
    EXPECT_TRUE(lookups.isEmpty());
    // The counter spans both visits, so an unchanged 120 means the second one downloaded nothing.
    EXPECT_EQ(photos.library.thumbnailDownloads, 120);
    EXPECT_EQ(delivered.size(), 120);
}

TEST_F(ThumbnailRunTest, TilesInViewGoFirstAndARunStopsAtWhatTheCacheHolds)
{
    photos.addPhotos(200, 5);
    const qint64 pictureSize = PhotoThumbnailFixture::jpegPicture().size();
    // Room for ten pictures: the run ends after the group that fills it.
    photos.thumbnails.sizeLimit = pictureSize * 10;
    ThumbnailRunOptions run = options();
    // These sit at positions 150 to 161 and would wait for the fourth batch if display order alone
    // decided.
    const QStringList inView = recordNames(150, 12);
    // A set has no order, so the order expected below must come from the list of names given to
    // the run.
    run.inView = [inView] { return QSet<QString>(inView.cbegin(), inView.cend()); };
    awaitTask(runThumbnailBatches(recordNames(0, 200), run));

    ASSERT_EQ(lookups.size(), 1) << "the budget ran out within the first batch";
    EXPECT_EQ(lookups.first().mid(0, 12), inView);
    // After the tiles in view, the batch goes on from the start of the display order.
    EXPECT_EQ(lookups.first().value(12), QStringLiteral("A0"));
    // The limit is ten pictures. Six leave room, so a second group starts and brings the total to
    // twelve; a group is not cut short.
    EXPECT_EQ(photos.library.thumbnailDownloads, 12) << "two groups of six, then the cache is full";
    for (const QString& name : inView)
        EXPECT_TRUE(delivered.contains(name)) << name.toStdString();
}

TEST_F(ThumbnailRunTest, WithoutASessionOrAGridNothingIsFetched)
{
    photos.addPhotos(8, 5);
    // No service and no session to restore.
    ThumbnailRunOptions noSession = options();
    noSession.source.service = []() -> std::optional<PhotosService> { return std::nullopt; };
    awaitTask(runThumbnailBatches(recordNames(0, 8), noSession));
    EXPECT_TRUE(lookups.isEmpty());

    // The grid went away: the run ends before its first group.
    ThumbnailRunOptions gone = options();
    // Returns false from the first call on, so not even one group may start.
    gone.stillShown = [] { return false; };
    awaitTask(runThumbnailBatches(recordNames(0, 8), gone));
    EXPECT_EQ(photos.library.thumbnailDownloads, 0);
    EXPECT_TRUE(delivered.isEmpty());

    // Photos without a record are skipped.
    awaitTask(runThumbnailBatches({ QStringLiteral("nope"), QStringLiteral("A3") }, options()));
    // The list was not cleared since the start of the test, so this also shows that the two runs
    // above looked nothing up.
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups.first(), QStringList { QStringLiteral("A3") });
    EXPECT_EQ(delivered.keys(), QStringList { QStringLiteral("A3") });
}

} // namespace cirrodesk::test
