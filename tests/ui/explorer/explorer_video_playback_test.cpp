// Video previews really decode: with the media back end the application
// registers, a small Motion-JPEG AVI that the test writes itself shows its
// poster frame and plays; a file that is no video ends in the error text.
//
// The clip is made here rather than fetched or recorded: no video tool is
// guaranteed on a test machine and Qt's recorder needs a camera or screen
// source, while an AVI of JPEG frames is a few RIFF chunks around images
// that Qt writes.
#include "ui/explorer/explorer_video_preview_view.h"
#include "ui/explorer/video_backend.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtEndian>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

constexpr int kClipWidth = 160;
constexpr int kClipHeight = 120;
constexpr int kClipFrames = 24;
constexpr int kClipFps = 12;

// The colour of frame i: its hue grows with time (0 to 345 degrees), so a
// picture tells roughly when in the clip it was taken.
QColor clipFrameColour(int i) { return QColor::fromHsv(i * 15, 220, 230); }

QByteArray aviLe32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray aviLe16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray aviChunk(const char* id, const QByteArray& data)
{
    QByteArray chunk = QByteArray(id, 4) + aviLe32(quint32(data.size())) + data;
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

QByteArray aviList(const char* type, const QByteArray& data) { return aviChunk("LIST", QByteArray(type, 4) + data); }

// A Motion-JPEG AVI of kClipFrames frames at kClipFps (two seconds).
QByteArray tinyMotionJpegAvi()
{
    QList<QByteArray> frames;
    quint32 largest = 0;
    for (int i = 0; i < kClipFrames; ++i) {
        QImage image(kClipWidth, kClipHeight, QImage::Format_RGB32);
        image.fill(clipFrameColour(i));
        QPainter painter(&image);
        painter.fillRect(kClipWidth / 2 + i * (kClipWidth / 2) / kClipFrames, 0, 8, kClipHeight, Qt::white);
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        largest = std::max(largest, quint32(jpeg.size()));
        frames.append(jpeg);
    }
    const quint32 width = kClipWidth;
    const quint32 height = kClipHeight;
    const quint32 count = kClipFrames;
    const quint32 fps = kClipFps;
    // Main header: frame time, data rate, padding, flags (has an index),
    // frames, initial frames, streams, buffer size, size, reserved.
    const QByteArray mainHeader = aviLe32(1000000u / fps) + aviLe32(largest * fps) + aviLe32(0) + aviLe32(0x10)
        + aviLe32(count) + aviLe32(0) + aviLe32(1) + aviLe32(largest) + aviLe32(width) + aviLe32(height)
        + QByteArray(16, '\0');
    // Stream header: video, MJPG, flags, priority, language, initial frames,
    // scale and rate (fps), start, length, buffer size, quality, sample size,
    // frame rectangle.
    const QByteArray streamHeader = QByteArray("vidsMJPG", 8) + aviLe32(0) + aviLe16(0) + aviLe16(0) + aviLe32(0)
        + aviLe32(1) + aviLe32(fps) + aviLe32(0) + aviLe32(count) + aviLe32(largest) + aviLe32(0xFFFFFFFFu)
        + aviLe32(0) + aviLe16(0) + aviLe16(0) + aviLe16(quint16(width)) + aviLe16(quint16(height));
    // Bitmap header of the frames.
    const QByteArray streamFormat = aviLe32(40) + aviLe32(width) + aviLe32(height) + aviLe16(1) + aviLe16(24)
        + QByteArray("MJPG", 4) + aviLe32(width * height * 3) + aviLe32(0) + aviLe32(0) + aviLe32(0) + aviLe32(0);
    const QByteArray headers = aviList(
        "hdrl", aviChunk("avih", mainHeader)
                    + aviList("strl", aviChunk("strh", streamHeader) + aviChunk("strf", streamFormat)));
    QByteArray movie;
    QByteArray index;
    quint32 offset = 4;
    for (const QByteArray& jpeg : std::as_const(frames)) {
        // Key frame, at its offset from the "movi" type.
        index += QByteArray("00dc", 4) + aviLe32(0x10) + aviLe32(offset) + aviLe32(quint32(jpeg.size()));
        const QByteArray chunk = aviChunk("00dc", jpeg);
        movie += chunk;
        offset += quint32(chunk.size());
    }
    return aviChunk("RIFF", QByteArray("AVI ", 4) + headers + aviList("movi", movie) + aviChunk("idx1", index));
}

class ExplorerVideoPlaybackTest : public ::testing::Test {
protected:
    // As the application does at start-up, before the first player exists.
    static void SetUpTestSuite() { registerVideoBackend(); }

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    FileItem writeLocalFile(const QString& name, const QByteArray& content) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        FileItem item;
        item.remote = QStringLiteral("/");
        item.path = dir.filePath(name).mid(1);
        item.name = name;
        item.size = content.size();
        return item;
    }

    QTemporaryDir dir;
};

TEST_F(ExplorerVideoPlaybackTest, AVideoShowsItsPosterFrameAndPlays)
{
    EXPECT_EQ(videoBackendName().toStdString(), "ffmpeg");
    ExplorerVideoPreview preview(writeLocalFile(QStringLiteral("clip.avi"), tinyMotionJpegAvi()));
    preview.resize(480, 360);
    preview.show();

    // The poster is taken at 1 s of the 2 s clip (frame 12); the capture
    // pauses a moment later, so a few frames more may have passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.posterFrame().isNull(); }, 20000)) << "no poster frame decoded";
    const QImage poster = preview.posterFrame();
    EXPECT_EQ(poster.size(), QSize(kClipWidth, kClipHeight));
    const QColor sample = poster.pixelColor(10, kClipHeight / 2);
    EXPECT_GT(sample.hsvSaturation(), 120) << "a decoded picture, not black or grey";
    EXPECT_GE(sample.hsvHue(), clipFrameColour(kClipFrames / 2 - 1).hsvHue()) << "taken before 1 s";
    EXPECT_LE(sample.hsvHue(), clipFrameColour(kClipFrames - 4).hsvHue()) << "taken long after 1 s";
    EXPECT_EQ(preview.stage(), ExplorerVideoPreview::Stage::thumbnail);

    ASSERT_NE(preview.playButton(), nullptr);
    preview.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.stage() != ExplorerVideoPreview::Stage::loading; }, 20000));
    ASSERT_EQ(preview.stage(), ExplorerVideoPreview::Stage::playing);
    ASSERT_NE(preview.player(), nullptr);
    EXPECT_EQ(preview.player()->duration(), 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.player()->position() > 0; }, 10000)) << "playback never advanced";
    // The frames reach the view on the page.
    auto* video = preview.findChild<QVideoWidget*>();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([video] { return video->videoSink()->videoFrame().size() == QSize(kClipWidth, kClipHeight); }, 10000));
}

TEST_F(ExplorerVideoPlaybackTest, AFileThatIsNoVideoEndsInTheErrorText)
{
    ExplorerVideoPreview preview(writeLocalFile(QStringLiteral("broken.mp4"), QByteArray(4096, 'x')));
    preview.resize(480, 360);
    preview.show();
    ASSERT_NE(preview.playButton(), nullptr);
    preview.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.stage() == ExplorerVideoPreview::Stage::error; }, 20000));
    auto* message = preview.findChild<QLabel*>(QStringLiteral("previewMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), textsOf(&preview).previewUnableMessage());
    EXPECT_TRUE(preview.posterFrame().isNull());
}

} // namespace

} // namespace cirrodesk::test
