#pragma once

// The preview of one file beside the listing or in a dialog: a header with
// the file's name and a close button, and the picture, the PDF pages, the
// video or a message. Another file gets a fresh load; a load that finishes
// after a newer one started is dropped.

#include "previews/file_preview_provider.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class ExplorerPreviewView : public QWidget {
    Q_OBJECT
public:
    ExplorerPreviewView(FileItem item, std::function<void()> close, QWidget* parent = nullptr);

    // Shows another file; loads again only when its remote or path differs.
    void setItem(FileItem item);

    const FileItem& item() const { return _item; }
    const PreviewResult& result() const { return _result; }
    PreviewKind kind() const { return _kind; }
    QToolButton* closeButton() const { return _closeButton; }
    // The message shown in place of the content, null when there is none.
    QLabel* messageLabel() const { return _message; }
    QPushButton* openButton() const { return _openButton; }
    // The content shown when ready: the image area, the PDF view or the
    // video view.
    QWidget* content() const { return _content; }

    // Opens a local copy with the desktop's default application, unless it
    // is an executable or launcher; true when it was handed on.
    static bool openLocalCopy(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    static QCoro::Task<void> runLoad(QPointer<ExplorerPreviewView> self, FileItem item, int counter);
    void rebuildBody();
    void clearBody();
    void showMessage(const QString& text, const QString& openPath);
    bool showImage();
    bool showPdf();

    FileItem _item;
    std::function<void()> _close;
    PreviewKind _kind = PreviewKind::none;
    PreviewResult _result;
    int _loadCounter = 0;
    QLabel* _title = nullptr;
    QToolButton* _closeButton = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _openButton = nullptr;
    QWidget* _content = nullptr;
    int _decodedWidth = -1;
};

// Opens the preview of a file in a modal dialog over context; completes when
// the dialog closes.
QCoro::Task<void> showPreviewDialog(QPointer<QWidget> context, FileItem item);

} // namespace cirrodesk
