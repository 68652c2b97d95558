#include "previews/preview_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

FileItem previewFile(const QString& name, const QString& mime = {}, qint64 size = 10, bool dir = false)
{
    FileItem item;
    item.name = name;
    item.path = QStringLiteral("docs/") + name;
    item.mimeType = mime;
    item.size = size;
    item.isDir = dir;
    item.remote = QStringLiteral("cloud");
    item.modTime = QStringLiteral("2024-01-02T03:04:05Z");
    return item;
}

RemoteItem aliasRemote(const QString& target)
{
    RemoteItem::Fields fields;
    fields.options = std::make_shared<const nlohmann::ordered_json>(
        nlohmann::ordered_json { { "remote", target.toStdString() } });
    return RemoteItem(QStringLiteral("al"), QStringLiteral("alias"), fields);
}

} // namespace

TEST(PreviewUtilTest, KindFollowsTheMimeTypeThenTheExtension)
{
    struct Case {
        FileItem item;
        PreviewKind kind;
    };
    const Case cases[] = {
        { previewFile(QStringLiteral("report.PDF")), PreviewKind::pdf },
        { previewFile(QStringLiteral("clip.MTS")), PreviewKind::video },
        { previewFile(QStringLiteral("notes.txt")), PreviewKind::none },
        { previewFile(QStringLiteral("photo.jpg"), {}, 10, true), PreviewKind::none },
        { previewFile(QStringLiteral("x.heic"), QStringLiteral("IMAGE/HEIC")), PreviewKind::image },
        { previewFile(QStringLiteral("x.bin"), QStringLiteral("application/pdf")), PreviewKind::pdf },
        { previewFile(QStringLiteral("x"), QStringLiteral("video/quicktime")), PreviewKind::video },
        { previewFile(QStringLiteral("archive.tar.gz")), PreviewKind::none },
        { previewFile(QStringLiteral("noextension")), PreviewKind::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewKindFor(c.item), c.kind) << c.item.name.toStdString();
}

TEST(PreviewUtilTest, LocalItemsAreReadInPlaceAndOnlyLocalAliasesCount)
{
    FileItem local = previewFile(QStringLiteral("a.png"));
    local.remote = QStringLiteral("/");
    local.path = QStringLiteral("Users/x/a.png");
    EXPECT_TRUE(isLocalPreviewItem(local, std::nullopt));
    EXPECT_EQ(localSourcePath(local, std::nullopt), QStringLiteral("/Users/x/a.png"));

    FileItem aliased = previewFile(QStringLiteral("b.jpg"));
    aliased.remote = QStringLiteral("al");
    aliased.path = QStringLiteral("a/b.jpg");
    struct Case {
        QString target;
        std::optional<QString> path;
    };
    const Case cases[] = {
        { QStringLiteral("/Volumes/Data/"), QStringLiteral("/Volumes/Data/a/b.jpg") },
        { QStringLiteral("/Volumes/Data"), QStringLiteral("/Volumes/Data/a/b.jpg") },
        { QStringLiteral("C:\\Users\\x"), QStringLiteral("C:/Users/x/a/b.jpg") },
        { QStringLiteral("gdrive:photos"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        const RemoteItem remote = aliasRemote(c.target);
        EXPECT_EQ(isLocalPreviewItem(aliased, remote), c.path.has_value()) << c.target.toStdString();
        if (c.path) {
            EXPECT_EQ(localSourcePath(aliased, remote), *c.path);
        }
    }
    EXPECT_FALSE(isLocalPreviewItem(aliased, RemoteItem(QStringLiteral("al"), QStringLiteral("s3"))));
}

TEST(PreviewUtilTest, FetchPlanKeepsTheFiftyMebibyteLimitExceptForLibraryImages)
{
    const RemoteItem library(QStringLiteral("photos"), QStringLiteral("skyalbum"));
    FileItem local = previewFile(QStringLiteral("a.png"), {}, 100);
    local.remote = QStringLiteral("/");
    EXPECT_EQ(planPreviewFetch(previewFile(QStringLiteral("a.png"), {}, 52'428'800), std::nullopt),
              PreviewFetchAction::download);
    EXPECT_EQ(planPreviewFetch(previewFile(QStringLiteral("a.png"), {}, 52'428'801), std::nullopt),
              PreviewFetchAction::tooLarge);
    EXPECT_EQ(planPreviewFetch(local, std::nullopt), PreviewFetchAction::useLocalDirectly);
    EXPECT_EQ(planPreviewFetch(previewFile(QStringLiteral("a.jpg"), {}, 80LL << 20), library),
              PreviewFetchAction::download);
    EXPECT_EQ(planPreviewFetch(previewFile(QStringLiteral("a.mov"), {}, 80LL << 20), library),
              PreviewFetchAction::tooLarge);
}

TEST(PreviewUtilTest, CopiesGetAFolderPerVersionAndASafeName)
{
    FileItem item = previewFile(QStringLiteral("a.png"));
    const QString key = previewCacheKey(item);
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(key, key.toLower());
    EXPECT_FALSE(key.startsWith(QLatin1Char('0')));
    EXPECT_EQ(previewCacheKey(item), key) << "stable";
    item.modTime = QStringLiteral("2025-01-01T00:00:00Z");
    EXPECT_NE(previewCacheKey(item), key) << "a changed file is a new copy";

    EXPECT_EQ(previewDestPath(QStringLiteral("/tmp/p"), item),
              QStringLiteral("/tmp/p/") + previewCacheKey(item) + QStringLiteral("/a.png"));
    // Whatever a remote names its file, the copy stays inside its folder.
    const std::pair<QString, QString> names[] = {
        { QStringLiteral(".."), QStringLiteral("file") },
        { QStringLiteral("."), QStringLiteral("file") },
        { QString(), QStringLiteral("file") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd") },
        { QStringLiteral("a\\b.png"), QStringLiteral("a_b.png") },
        { QStringLiteral("line\nbreak.png"), QStringLiteral("line_break.png") },
    };
    for (const auto& [name, safe] : names)
        EXPECT_EQ(previewSafeFileName(name), safe) << name.toStdString();
}

TEST(PreviewUtilTest, OnlyPreviewableNonExecutableCopiesMayBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto make = [&dir](const QString& name, bool executable) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QFile::setPermissions(path, permissions);
        return path;
    };
    EXPECT_TRUE(previewMayOpenWithDefaultApp(make(QStringLiteral("a.png"), false)));
    EXPECT_TRUE(previewMayOpenWithDefaultApp(make(QStringLiteral("b.pdf"), false)));
    EXPECT_FALSE(previewMayOpenWithDefaultApp(make(QStringLiteral("c.png"), true))) << "execute bit";
    // A remote may claim image/png for anything; the name decides.
    EXPECT_FALSE(previewMayOpenWithDefaultApp(make(QStringLiteral("run.desktop"), false)));
    EXPECT_FALSE(previewMayOpenWithDefaultApp(make(QStringLiteral("run.sh"), false)));
    EXPECT_FALSE(previewMayOpenWithDefaultApp(make(QStringLiteral("noext"), false)));
    EXPECT_FALSE(previewMayOpenWithDefaultApp(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(previewMayOpenWithDefaultApp(dir.path())) << "a folder";
}

} // namespace cirrodesk::test
