// The promotion video's download against a fake video server on the
// loopback: what is kept, what is refused, and that no partial file stays.
#include "mobile/mobile_launch_video.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::FakeHttpServer;
using cirrodesk::test::s;

namespace {

// Taken from the class, so the boundary cases follow the limit if it changes.
constexpr qint64 kLimit = MobileLaunchVideoDownload::kSizeLimit;

// Gives each test its own loopback server and temporary folder, so requests counted and files
// listed belong to that test alone. Downloads are local to the test bodies or to run(), so they
// are destroyed before both.
class MobileLaunchVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test uses a server or
        // folder that is not ready.
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(folder.isValid());
    }

    MobileLaunchVideoDownload::Options options() const
    {
        MobileLaunchVideoDownload::Options o;
        o.url = QUrl(server.url() + s("/promo_en.mp4"));
        // Nothing here creates this subfolder, so a kept file also shows that the download made
        // it.
        o.folder = QDir(folder.path()).filePath(s("mobile_launch"));
        o.fileName = s("promo_en.mp4");
        return o;
    }

    // Lists plain files under whatever name, so a leftover partial file breaks the comparison too.
    // A folder that does not exist gives an empty list.
    QStringList filesLeft() const { return QDir(options().folder).entryList(QDir::Files); }

    // Without Content-Length the body ends when the connection closes.
    static FakeHttpServer::Response video(qint64 size, bool announceLength, const QByteArray& type = "video/mp4")
    {
        FakeHttpServer::Response r = FakeHttpServer::Response::text(QByteArray(size, 'v'), 200, type);
        r.omitContentLength = !announceLength;
        return r;
    }

    std::optional<QString> run(const FakeHttpServer::Response& answer)
    {
        // The answer is queued before the download is built, since a download sends its request
        // without waiting for result() to be called.
        server.enqueue("GET", s("/promo_en.mp4"), answer);
        MobileLaunchVideoDownload download(options());
        return awaitTask(download.result());
    }

    FakeHttpServer server;
    QTemporaryDir folder;
};

struct SizeCase {
    qint64 size;
    // When false, the size can be learned only by counting the bytes that arrive.
    bool announced;
    bool kept;
};

TEST_F(MobileLaunchVideoTest, TheSizeLimitHoldsWithAndWithoutALength)
{
    // The limit itself is allowed and one byte more is not. The last case has no Content-Length to
    // check, so it must be refused while the body is being received.
    const SizeCase cases[] = {
        { kLimit, true, true }, { kLimit + 1, true, false }, { kLimit, false, true }, { kLimit + 1, false, false },
    };
    for (const SizeCase& c : cases) {
        // A file already present is used without a request, which would make the next case pass or
        // fail on the previous case's file.
        QFile::remove(QDir(options().folder).filePath(s("promo_en.mp4")));
        const std::optional<QString> file = run(video(c.size, c.announced));
        EXPECT_EQ(file.has_value(), c.kept) << c.size << (c.announced ? " announced" : " streamed");
        if (file) {
            EXPECT_EQ(QFileInfo(*file).size(), c.size);
        }
        EXPECT_EQ(filesLeft(), c.kept ? QStringList { s("promo_en.mp4") } : QStringList()) << c.size;
    }
}

struct TypeCase {
    const char* name;
    FakeHttpServer::Response answer;
    bool kept;
};

TEST_F(MobileLaunchVideoTest, OnlyAVideoAnswerWithStatus200IsKept)
{
    FakeHttpServer::Response redirect = FakeHttpServer::Response::text("", 302, "video/mp4");
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere.mp4")));
    // The redirect and the 404 both claim video/mp4, so their status is what refuses them; the
    // octet stream has status 200, so its type does. The first case shows that the type is
    // compared without regard to case.
    const TypeCase cases[] = {
        { "upper-case type", video(1000, true, "VIDEO/MP4"), true },
        { "octet stream", video(1000, true, "application/octet-stream"), false },
        { "redirect", redirect, false },
        { "not found", FakeHttpServer::Response::text("no", 404, "video/mp4"), false },
    };
    for (const TypeCase& c : cases) {
        QFile::remove(QDir(options().folder).filePath(s("promo_en.mp4")));
        EXPECT_EQ(run(c.answer).has_value(), c.kept) << c.name;
    }
    // The redirect was not followed.
    EXPECT_TRUE(server.requestsTo(s("/elsewhere.mp4")).isEmpty());
}

TEST_F(MobileLaunchVideoTest, AnAbortWhileWaitingLeavesNothingBehind)
{
    FakeHttpServer::Response slow = video(5000, true);
    // Holds the answer back long enough for the abort to come before any of it.
    slow.delayMs = 5000;
    server.enqueue("GET", s("/promo_en.mp4"), slow);
    MobileLaunchVideoDownload download(options());
    // Waits until the server has the request, so the abort hits a transfer under way and not one
    // still to be sent.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.requests().isEmpty(); }, 5000));
    download.abort();
    // The second call checks that aborting again does no harm; result() must still finish, without
    // a file.
    download.abort();
    EXPECT_FALSE(awaitTask(download.result()).has_value());
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(MobileLaunchVideoTest, TwoDownloadsOfOneVideoEndWithOneCompleteFile)
{
    FakeHttpServer::Response answer = video(300000, true);
    // A route answers however many requests come, so the test holds whether the two downloads
    // share one or send their own.
    server.route("GET", s("/promo_en.mp4"), [answer](const FakeHttpServer::Request&) { return answer; });
    MobileLaunchVideoDownload first(options());
    // Built before the first is awaited, so that both are under way for the same target file.
    MobileLaunchVideoDownload second(options());
    const std::optional<QString> a = awaitTask(first.result());
    const std::optional<QString> b = awaitTask(second.result());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(filesLeft(), QStringList { s("promo_en.mp4") });
    EXPECT_EQ(QFileInfo(*a).size(), 300000);

    // Present now: the next download takes it without a request.
    const qsizetype requests = server.requests().size();
    MobileLaunchVideoDownload third(options());
    EXPECT_TRUE(third.alreadyLocal());
    EXPECT_EQ(awaitTask(third.result()), a);
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(MobileLaunchVideoTest, AnEmptyAddressMakesNoRequest)
{
    // Folder and file name stay valid, so the empty address alone is what prevents the request.
    MobileLaunchVideoDownload::Options none = options();
    none.url = QUrl();
    MobileLaunchVideoDownload download(none);
    EXPECT_FALSE(awaitTask(download.result()).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(mobileLaunchVideoUriOnSite(QString(), s("en")).isEmpty());
    EXPECT_EQ(mobileLaunchVideoUriOnSite(s("https://example.invalid"), s("ko")).toString(),
              s("https://example.invalid/assets/popup/mobile_launch/video/promo_ko.mp4"));
}

TEST(MobileLaunchVideoLangTest, LocalesPickTheirVideo)
{
    // For Chinese the script outranks the region: zh_Hant_CN gets "en" although zh_CN gets
    // "zh-Hans". "in" is the old code for Indonesian, so it picks "id", and a language with no
    // video of its own, here pt_BR, falls back to "en".
    const std::pair<const char*, const char*> cases[] = {
        { "zh_HK", "en" }, { "zh_TW", "en" }, { "zh_Hant_CN", "en" }, { "zh_CN", "zh-Hans" }, { "zh_SG", "zh-Hans" },
        { "in_ID", "id" }, { "id", "id" },    { "pt_BR", "en" },      { "ko_KR", "ko" },      { "de_AT", "de" },
    };
    for (const auto& [locale, lang] : cases)
        EXPECT_EQ(mobileLaunchVideoLang(QLocale(s(locale))), s(lang)) << locale;
}

} // namespace
