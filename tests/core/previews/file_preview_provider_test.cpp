#include "previews/file_preview_provider.h"

#include "file_ops/file_operation.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// The real daemon copies from its "local:" remote into the test's own
// preview folder; every copy request is counted.
class FilePreviewProviderTest : public ApiDaemonTest {
protected:
    FilePreviewProvider makeProvider()
    {
        return FilePreviewProvider(
            [this](FileItem item, QString destination) {
                ++copies;
                return FileOperation::copyRemoteFileToLocal(FileOperation::Context(&view), std::move(item),
                                                            std::move(destination));
            },
            [](QString) { return std::optional<RemoteItem>(); }, previews.path());
    }

    FileItem remoteFile(const QString& path, const QByteArray& data)
    {
        writeFile(daemon.localRoot() + u'/' + path, data);
        FileItem item;
        item.remote = QStringLiteral("local");
        item.path = path;
        item.name = path.section(u'/', -1);
        item.size = data.size();
        item.modTime = QStringLiteral("2024-05-06T07:08:09Z");
        return item;
    }

    QTemporaryDir previews;
    int copies = 0;
};

} // namespace

TEST_F(FilePreviewProviderTest, ConcurrentPreviewsOfOneFileShareOneCopyAndLaterOnesReuseIt)
{
    FilePreviewProvider provider = makeProvider();
    const FileItem item = remoteFile(QStringLiteral("pics/a.png"), "picture bytes");

    const PreviewResult both[2] = { awaitTask([](FilePreviewProvider* p, FileItem first) -> QCoro::Task<PreviewResult> {
        // Both start before either finishes.
        QCoro::Task<PreviewResult> one = p->loadPreview(first);
        QCoro::Task<PreviewResult> two = p->loadPreview(first);
        const PreviewResult a = co_await std::move(one);
        const PreviewResult b = co_await std::move(two);
        EXPECT_EQ(a.path, b.path);
        co_return b;
    }(&provider, item)), awaitTask(provider.loadPreview(item)) };

    EXPECT_EQ(copies, 1);
    for (const PreviewResult& result : both) {
        ASSERT_EQ(result.status, PreviewStatus::ready) << result.message.toStdString();
        EXPECT_TRUE(result.path.startsWith(previews.path() + u'/'));
        EXPECT_TRUE(result.path.endsWith(QStringLiteral("/a.png")));
        EXPECT_EQ(readFile(result.path), QByteArray("picture bytes"));
    }

    // A newer version of the file is a new copy; a copy that went away is
    // fetched again.
    FileItem changed = item;
    changed.modTime = QStringLiteral("2025-01-01T00:00:00Z");
    const PreviewResult newer = awaitTask(provider.loadPreview(changed));
    ASSERT_EQ(newer.status, PreviewStatus::ready);
    EXPECT_NE(newer.path, both[0].path);
    EXPECT_EQ(copies, 2);
    ASSERT_TRUE(QFile::remove(newer.path));
    EXPECT_EQ(awaitTask(provider.loadPreview(changed)).status, PreviewStatus::ready);
    EXPECT_EQ(copies, 3);
}

TEST_F(FilePreviewProviderTest, LimitsAndFailuresNeverLeaveACopyBehind)
{
    FilePreviewProvider provider = makeProvider();
    FileItem big = remoteFile(QStringLiteral("big.png"), "x");
    big.size = kPreviewMaxBytes + 1;
    EXPECT_EQ(awaitTask(provider.loadPreview(big)).status, PreviewStatus::tooLarge);
    EXPECT_EQ(copies, 0);
    // Videos have no such limit.
    FileItem video = remoteFile(QStringLiteral("v.mp4"), "frames");
    video.size = kPreviewMaxBytes + 1;
    EXPECT_EQ(awaitTask(provider.resolveLocalOrDownload(video)).status, PreviewStatus::ready);
    EXPECT_EQ(copies, 1);

    FileItem missing = remoteFile(QStringLiteral("gone.png"), "x");
    ASSERT_TRUE(QFile::remove(daemon.localRoot() + QStringLiteral("/gone.png")));
    const PreviewResult failed = awaitTask(provider.loadPreview(missing));
    EXPECT_EQ(failed.status, PreviewStatus::error);
    EXPECT_EQ(failed.message, QStringLiteral("download failed"));
    EXPECT_FALSE(QFileInfo::exists(previewDestPath(previews.path(), missing)));

    // A hostile name cannot place the copy outside its folder.
    FileItem hostile = remoteFile(QStringLiteral("ok.png"), "fine");
    hostile.name = QStringLiteral("..");
    const PreviewResult safe = awaitTask(provider.loadPreview(hostile));
    ASSERT_EQ(safe.status, PreviewStatus::ready);
    EXPECT_EQ(QFileInfo(safe.path).fileName(), QStringLiteral("file"));
    EXPECT_EQ(QFileInfo(QFileInfo(safe.path).absolutePath()).absolutePath(), QFileInfo(previews.path()).absoluteFilePath());
}

TEST_F(FilePreviewProviderTest, LocalFilesAreShownWhereTheyAre)
{
    FilePreviewProvider provider = makeProvider();
    const QString path = daemon.localRoot() + QStringLiteral("/here.png");
    writeFile(path, "local");
    FileItem item;
    item.remote = QStringLiteral("/");
    item.path = path.mid(1);
    item.name = QStringLiteral("here.png");
    item.size = 5;
    const PreviewResult result = awaitTask(provider.loadPreview(item));
    ASSERT_EQ(result.status, PreviewStatus::ready);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(provider.loadVideoFileLocalOnly(item).path, path);
    EXPECT_EQ(copies, 0);
}

} // namespace cirrodesk::test
