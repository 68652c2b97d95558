#include "ui/remotes/icloud_sync_status_widget.h"

#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "support/await_task.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace cirrodesk::test {
namespace {

QList<PhotoAsset> statusLinePhotos(const QString& prefix, int count)
{
    QList<PhotoAsset> photos;
    for (int i = 0; i < count; ++i) {
        PhotoAsset photo;
        photo.recordName = prefix + QString::number(i);
        photo.masterRecordName = QStringLiteral("M") + photo.recordName;
        photo.filename = photo.recordName + QStringLiteral(".jpg");
        photo.assetDate = QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::UTC);
        photos.append(photo);
    }
    return photos;
}

// The status line over a library of its own, whose cache is a real SQLite
// file in a temporary folder (or, for the failing case, a folder that is a
// file).
class ICloudSyncStatusWidgetTest : public ::testing::Test {
protected:
    void useCache(const QString& folder)
    {
        cache = std::make_unique<ICloudPhotoCacheDb>([folder] { return folder; });
        ICloudLibraryOptions options;
        options.cache = cache.get();
        options.lockFolder = dir.path();
        library = std::make_unique<ICloudLibrary>(options);
        ICloudLibrary::setInstance(library.get());
    }
    void TearDown() override
    {
        widget.reset();
        library.reset();
        if (cache)
            awaitTask(cache->close());
    }
    void show()
    {
        widget = std::make_unique<ICloudSyncStatusWidget>(13);
        widget->setVisible(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->count().has_value(); }, 10000));
    }
    QString text() const { return widget->textLabel()->text(); }

    QTemporaryDir dir;
    std::unique_ptr<ICloudPhotoCacheDb> cache;
    std::unique_ptr<ICloudLibrary> library;
    std::unique_ptr<ICloudSyncStatusWidget> widget;
};

TEST_F(ICloudSyncStatusWidgetTest, ShowsTheRunningSyncOrThePersonalPhotoCount)
{
    useCache(dir.path());
    show();
    EXPECT_EQ(text(), QStringLiteral("Not measured"));
    EXPECT_FALSE(widget->spinnerShown());
    EXPECT_EQ(widget->textLabel()->font().pixelSize(), 13);

    const struct {
        ICloudSyncState state;
        const char* text;
    } syncing[] = {
        { { true, 800, -1, std::nullopt }, "Syncing... 800" },
        { { true, 800, 12000, std::nullopt }, "Syncing... 800 / 12000" },
        { { true, 0, 0, std::nullopt }, "Syncing... 0" },
    };
    for (const auto& row : syncing) {
        library->icloudSyncStateProvider.set(row.state);
        EXPECT_EQ(text(), QString::fromUtf8(row.text));
        EXPECT_TRUE(widget->spinnerShown());
    }

    // A stored page raises the counter: the count is read again. Shared
    // photos are not counted.
    awaitTask(cache->upsertAssets(statusLinePhotos(QStringLiteral("P"), 3), LibraryType::personal));
    awaitTask(cache->upsertAssets(statusLinePhotos(QStringLiteral("S"), 2), LibraryType::shared));
    library->raiseSyncProgress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->count() == 3; }, 10000));
    library->icloudSyncStateProvider.set({ false, 0, -1, QStringLiteral("Sync complete") });
    EXPECT_EQ(text(), QStringLiteral("3 photos"));
    EXPECT_FALSE(widget->spinnerShown());
}

TEST_F(ICloudSyncStatusWidgetTest, ACacheThatCannotBeReadShowsNotMeasured)
{
    // The cache's folder is a file: every open fails.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useCache(blocker.fileName());
    widget = std::make_unique<ICloudSyncStatusWidget>(12);
    library->raiseSyncProgress();
    QTest::qWait(300); // quiet period: a count read from the broken cache would show in this time
    EXPECT_FALSE(widget->count());
    EXPECT_EQ(text(), QStringLiteral("Not measured"));
}

} // namespace
} // namespace cirrodesk::test
