/*
 * Opens the preview view on real files in a temporary folder and on items that are merely
 * described, then checks what it shows. The fixture's helpers write the pictures, PDFs and broken
 * files, and localFile() describes one of them as an item of the local disk. Loading is
 * asynchronous, so the tests wait for a ready status or a message label before looking at the
 * content. Videos take another path: they stay at their poster until play is pressed, and a large
 * remote one asks before it is fetched.
 */
#include "ui/explorer/explorer_preview_view.h"

#include "ui/explorer/explorer_video_preview_view.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Files on the local disk ("/" remote): they are shown where they are.
class ExplorerPreviewViewTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A size of -1 means the size on disk, so the file has to be written before this is called. A
    // given size can describe a file that does not exist, as the oversized case does.
    FileItem localFile(const QString& name, qint64 size = -1) const
    {
        FileItem item;
        item.remote = QStringLiteral("/");
        // Paths are relative to the remote "/", so the leading slash goes: "/tmp/x/a.png" becomes
        // "tmp/x/a.png".
        item.path = dir.filePath(name).mid(1);
        item.name = name;
        item.size = size >= 0 ? size : QFileInfo(dir.filePath(name)).size();
        return item;
    }

    QString writePicture(const QString& name) const
    {
        QImage image(1600, 900, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x80, 0xC0));
        QPainter painter(&image);
        painter.setBrush(QColor(0xF0, 0xC0, 0x30));
        painter.drawEllipse(QPoint(800, 450), 300, 300);
        painter.end();
        const QString path = dir.filePath(name);
        // The format follows from the name's suffix, so the name passed in decides what is
        // written.
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QString writePdf(const QString& name) const
    {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        // Has to come before the painter starts, because the first page takes its size at that
        // moment.
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(28);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter, QStringLiteral("Quarterly report"));
        // Ending the painter completes the PDF; until then the file is not a whole document.
        painter.end();
        return path;
    }

    void writeBytes(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed and flushed when this object goes out of scope, so the bytes are on
        // disk when the helper returns.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ExplorerPreviewViewTest, ShowsPicturesAndPdfPagesAndClosesThroughItsHost)
{
    writePicture(QStringLiteral("sunrise.png"));
    writePdf(QStringLiteral("report.pdf"));
    int closed = 0;
    ExplorerPreviewView view(localFile(QStringLiteral("sunrise.png")), [&closed] { ++closed; });
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.result().status == PreviewStatus::ready; }, 5000));
    EXPECT_EQ(view.kind(), PreviewKind::image);
    // The result names the original file, which shows that a local picture is previewed in place
    // and not from a copy.
    EXPECT_EQ(view.result().path, dir.filePath(QStringLiteral("sunrise.png")));
    ASSERT_NE(view.content(), nullptr);
    EXPECT_EQ(view.content()->objectName(), QStringLiteral("previewImage"));
    EXPECT_EQ(view.messageLabel(), nullptr);
    // Screenshots are written only when this variable names a folder.
    const QString shots = qEnvironmentVariable("CIRRODESK_PREVIEW_SHOT");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(view.grab().save(shots + QStringLiteral("/preview_image.png")));
    }

    // The same file again keeps the view; another file loads.
    const QWidget* before = view.content();
    view.setItem(localFile(QStringLiteral("sunrise.png")));
    EXPECT_EQ(view.content(), before);
    view.setItem(localFile(QStringLiteral("report.pdf")));
    // setItem() has to leave the ready status at once. Otherwise this wait would end on the old
    // picture's status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.result().status == PreviewStatus::ready; }, 5000));
    EXPECT_EQ(view.kind(), PreviewKind::pdf);
    ASSERT_NE(qobject_cast<QPdfView*>(view.content()), nullptr);
    if (!shots.isEmpty()) {
        QTest::qWait(300); // lets the page render for the picture only
        EXPECT_TRUE(view.grab().save(shots + QStringLiteral("/preview_pdf.png")));
    }

    view.closeButton()->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(ExplorerPreviewViewTest, FailuresShowAMessageAndOfferOnlySafeCopies)
{
    writeBytes(QStringLiteral("broken.png"), "not a picture");
    writeBytes(QStringLiteral("broken.pdf"), "%PDF-1.4 nothing more");
    writeBytes(QStringLiteral("launcher.desktop"), "[Desktop Entry]\nExec=rm -rf ~\n");
    struct Case {
        FileItem item;
        QString message;
        bool openOffered;
    };
    FileItem launcher = localFile(QStringLiteral("launcher.desktop"));
    // The claimed type must not win over the file itself: it brings neither a preview nor an Open
    // button.
    launcher.mimeType = QStringLiteral("image/png"); // what a remote claimed
    // huge.png is never written. Its size, one byte above the limit, is enough for the refusal.
    const Case cases[] = {
        { localFile(QStringLiteral("broken.png")), QStringLiteral("Unable to preview this file."), true },
        { localFile(QStringLiteral("broken.pdf")), QStringLiteral("Unable to preview this file."), true },
        { launcher, QStringLiteral("Unable to preview this file."), false },
        { localFile(QStringLiteral("huge.png"), kPreviewMaxBytes + 1), QStringLiteral("File is too large to preview."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.name.toStdString());
        ExplorerPreviewView view(c.item, {});
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.messageLabel() != nullptr; }, 5000));
        EXPECT_EQ(view.messageLabel()->text(), c.message);
        // Where opening is not offered the button does not exist at all, so a null pointer is the
        // expected answer.
        EXPECT_EQ(view.openButton() != nullptr, c.openOffered);
        if (view.openButton()) {
            EXPECT_EQ(view.openButton()->text(), QStringLiteral("Open"));
        }
    }
    // The refusal is also in the call itself, so it does not depend on the button being left out.
    EXPECT_FALSE(ExplorerPreviewView::openLocalCopy(dir.filePath(QStringLiteral("launcher.desktop"))));
}

TEST_F(ExplorerPreviewViewTest, VideosWaitForPlayAndLargeRemoteOnesAsk)
{
    // The poster is taken at one second, or at half the length when that is earlier: 3000 gives
    // 1000, 1500 gives 750. A length of 0 gives no position.
    EXPECT_EQ(ExplorerVideoPreview::posterPositionMs(3000), 1000);
    EXPECT_EQ(ExplorerVideoPreview::posterPositionMs(1500), 750);
    EXPECT_EQ(ExplorerVideoPreview::posterPositionMs(0), std::nullopt);

    FileItem remote;
    remote.remote = QStringLiteral("nowhere");
    remote.path = QStringLiteral("films/big.mp4");
    remote.name = QStringLiteral("big.mp4");
    // One byte above the limit, so pressing play has to ask first.
    remote.size = kPreviewLargeVideoBytes + 1;
    ExplorerPreviewView view(remote, {});
    view.show();
    auto* video = qobject_cast<ExplorerVideoPreview*>(view.content());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->stage(), ExplorerVideoPreview::Stage::thumbnail);
    EXPECT_TRUE(video->localPath().isEmpty());
    int asked = 0;
    // Stands in for the question to the user. The outer lambda only counts and is no coroutine;
    // the inner coroutine captures nothing, so its frame does not depend on a closure that may be
    // gone when it runs.
    ExplorerVideoPreview::confirmLargeDownload = [&asked](QWidget*) -> QCoro::Task<bool> {
        ++asked;
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
    video->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    EXPECT_EQ(video->stage(), ExplorerVideoPreview::Stage::thumbnail) << "declined: nothing is fetched";
    // The hook is static and refers to the local counter, so it must be cleared before the test
    // returns.
    ExplorerVideoPreview::confirmLargeDownload = nullptr;
}

} // namespace cirrodesk::test
