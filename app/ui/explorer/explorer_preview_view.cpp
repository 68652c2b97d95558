/*
 * Shows one file as a picture, PDF pages, a video or a message, either embedded or in a modal
 * dialog. load() resets the result to loading and raises a counter, the runLoad() coroutine awaits
 * the provider and stores what it returns, and rebuildBody() turns kind and result into widgets.
 * The body is thrown away and built anew rather than updated, so the pointers to its widgets hold
 * only until the next clearBody(). A resize can build the body again from the result already held,
 * without another load.
 */
#include "ui/explorer/explorer_preview_view.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/desktop_open.h"
#include "base/dprint.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/explorer_video_preview_view.h"
#include "ui/theme/app_theme.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// The picture fitted into the area; the wheel zooms in up to 8 times the
// fitted size and a drag pans.
class PreviewImageArea : public QGraphicsView {
public:
    PreviewImageArea(const QImage& image, QWidget* parent)
        : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("previewImage"));
        // setScene() takes no ownership, so the scene is made a child of the view; the pixmap item
        // belongs to the scene and goes with it.
        setScene(new QGraphicsScene(this));
        _item = scene()->addPixmap(QPixmap::fromImage(image));
        _item->setTransformationMode(Qt::SmoothTransformation);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setFrameShape(QFrame::NoFrame);
        setRenderHint(QPainter::SmoothPixmapTransform);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    }

    double zoom() const { return _zoom; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        applyZoom();
    }

    // The base class is not called, as it would scroll the picture. The two steps are reciprocal,
    // so one notch in and one out returns to the same zoom (1.0, 1.25, 1.0), except where the
    // clamp cut a step short.
    void wheelEvent(QWheelEvent* event) override
    {
        const double step = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        _zoom = std::clamp(_zoom * step, 1.0, 8.0);
        applyZoom();
        event->accept();
    }

private:
    // Sets the scale from scratch instead of multiplying the current one, so repeated calls do not
    // add up. A 2000x1000 picture in a 500x400 viewport gets a fit of min(0.25, 0.4, 1.0) = 0.25,
    // and at zoom 2 is drawn at 0.5.
    void applyZoom()
    {
        const QRectF bounds = _item->boundingRect();
        // An empty picture would divide by zero, and a viewport not yet laid out would give a
        // scale of zero.
        if (bounds.isEmpty() || viewport()->width() < 1 || viewport()->height() < 1)
            return;
        // Fitted, never enlarged beyond the decoded size at zoom 1.
        const double fit = std::min({ viewport()->width() / bounds.width(), viewport()->height() / bounds.height(), 1.0 });
        setTransform(QTransform::fromScale(fit * _zoom, fit * _zoom));
        setSceneRect(bounds);
    }

    QGraphicsPixmapItem* _item = nullptr;
    // A factor on top of the fitted scale, kept across resizes while the fit itself is worked out
    // again.
    double _zoom = 1.0;
};

} // namespace

ExplorerPreviewView::ExplorerPreviewView(FileItem item, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , _item(std::move(item))
    , _close(std::move(close))
{
    setObjectName(QStringLiteral("explorerPreviewView"));
    const AppTheme& theme = AppTheme::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(10, 4, 4, 4);
    _title = new QLabel(this);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(theme.font(TextStyle::titleSmall));
    _title->setMinimumWidth(20);
    // The label's wish for its full text width is ignored, so a long name is elided instead of
    // widening the view.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(_title, 1);
    _closeButton = new QToolButton(this);
    _closeButton->setObjectName(QStringLiteral("previewClose"));
    _closeButton->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurfaceVariant)));
    _closeButton->setAutoRaise(true);
    _closeButton->setToolTip(textsOf(this).close());
    _closeButton->setAccessibleName(textsOf(this).close());
    connect(_closeButton, &QToolButton::clicked, this, [this] {
        if (_close)
            _close();
    });
    header->addWidget(_closeButton);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme.color(ColorRole::outlineVariant).name()));
    layout->addWidget(divider);
    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_body, 1);
    // Comes last because it fills the title and the body layout created above.
    load();
}

void ExplorerPreviewView::setItem(FileItem item)
{
    // Compared before the move below overwrites the old item.
    const bool other = item.remote != _item.remote || item.path != _item.path;
    _item = std::move(item);
    if (other)
        load();
}

// Starts over for the current _item. The counter also goes up for a video, which starts no load
// here, so a picture still loading for the previous file cannot replace the video view: a load
// begun with 3 finds 4 and is dropped.
void ExplorerPreviewView::load()
{
    _kind = previewKindFor(_item);
    // Elided to the label's present width; resizeEvent() does it again once the layout has given
    // it another.
    _title->setText(_title->fontMetrics().elidedText(_item.name, Qt::ElideRight, std::max(20, _title->width())));
    _title->setToolTip(_item.name);
    ++_loadCounter;
    _result = PreviewResult::loading();
    rebuildBody();
    // The video view fetches its file itself, when asked to play.
    if (_kind != PreviewKind::video)
        runDetached(runLoad(QPointer<ExplorerPreviewView>(this), _item, _loadCounter),
                    QStringLiteral("Loading a preview"));
}

// Static and given its arguments by value because the view may be destroyed while the load is
// awaited: the coroutine keeps its own copies and reaches the view through the guarded pointer.
QCoro::Task<void> ExplorerPreviewView::runLoad(QPointer<ExplorerPreviewView> self, FileItem item, int counter)
{
    const PreviewResult result = co_await filePreviewProvider().loadPreview(std::move(item));
    // Dropped when the view closed or a newer load started.
    if (!self || self->_loadCounter != counter)
        co_return;
    self->_result = result;
    if (result.status == PreviewStatus::error && !result.message.isEmpty())
        appLogInfo(QStringLiteral("Preview of ") + self->_item.name + QStringLiteral(": ") + result.message);
    self->rebuildBody();
}

// Resets the pointers along with the widgets, so the accessors do not return something about to be
// deleted. A _decodedWidth of -1 means no picture is shown.
void ExplorerPreviewView::clearBody()
{
    _message = nullptr;
    _openButton = nullptr;
    _content = nullptr;
    _decodedWidth = -1;
    while (QLayoutItem* entry = _bodyLayout->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now to keep it from
            // showing beside its successor.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller; deleting it does not delete the widget it
        // held.
        delete entry;
    }
}

void ExplorerPreviewView::rebuildBody()
{
    clearBody();
    const AppLocalizations& texts = textsOf(this);
    // Decided before the status is looked at, because a video's _result stays at loading.
    if (_kind == PreviewKind::video) {
        _content = new ExplorerVideoPreview(_item, _body);
        _bodyLayout->addWidget(_content, 1);
        return;
    }
    switch (_result.status) {
    case PreviewStatus::loading:
        _bodyLayout->addWidget(new BusyIndicator(36, _body), 1, Qt::AlignCenter);
        return;
    case PreviewStatus::tooLarge:
        showMessage(texts.previewTooLargeMessage(), {});
        return;
    case PreviewStatus::error:
        showMessage(texts.previewUnableMessage(), {});
        return;
    case PreviewStatus::ready:
        // The file arrived but could not be shown, so its path is passed on and the message can
        // offer to open it. The cases above pass an empty path and get no button.
        if (!(_kind == PreviewKind::pdf ? showPdf() : showImage()))
            showMessage(texts.previewUnableMessage(), _result.path);
        return;
    }
}

void ExplorerPreviewView::showMessage(const QString& text, const QString& openPath)
{
    auto* box = new QWidget(_body);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    _message = new QLabel(text, box);
    _message->setObjectName(QStringLiteral("previewMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    column->addWidget(_message);
    // Only a copy that may be opened safely gets the button.
    if (!openPath.isEmpty() && previewMayOpenWithDefaultApp(openPath)) {
        _openButton = new QPushButton(appIcon(AppIcon::openInNew, AppTheme::current().color(ColorRole::primary)),
                                      textsOf(this).previewOpen(), box);
        _openButton->setObjectName(QStringLiteral("previewOpen"));
        connect(_openButton, &QPushButton::clicked, this, [openPath] { openLocalCopy(openPath); });
        column->addWidget(_openButton, 0, Qt::AlignCenter);
    }
    column->addStretch(1);
    _bodyLayout->addWidget(box, 1);
}

// Returns false before anything is added to the body, leaving room for the caller's message.
bool ExplorerPreviewView::showImage()
{
    QImageReader reader(_result.path);
    reader.setAutoTransform(true);
    const QSize own = reader.size();
    // Decoded at the width the area offers in physical pixels, not at full
    // resolution.
    const int offered = int(std::lround(_body->width() * devicePixelRatioF()));
    // The extra 1 offsets the rounded-down height, which could otherwise become the limiting side.
    // A 1000x333 picture offered 500 px would get a height of 166 and shrink to 498 wide; with 167
    // the width decides and it is 500.
    if (offered > 0 && own.isValid() && own.width() > offered)
        reader.setScaledSize(own.scaled(offered, own.height() * offered / std::max(1, own.width()) + 1, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    // The width offered, not the picture's own; resizeEvent() compares against it.
    _decodedWidth = offered;
    auto* area = new PreviewImageArea(image, _body);
    // Mouse events of a scroll area arrive at its viewport, so the filter for double clicks sits
    // there.
    area->viewport()->installEventFilter(this);
    _content = area;
    _bodyLayout->addWidget(area, 1);
    return true;
}

bool ExplorerPreviewView::showPdf()
{
    // A child of the body but not in its layout, so clearBody() does not reach it; it is deleted
    // when its view is destroyed.
    auto* document = new QPdfDocument(_body);
    // The renderer's own error banner is replaced by the view's message.
    if (document->load(_result.path) != QPdfDocument::Error::None || document->pageCount() < 1) {
        // The body outlives this attempt, so a document that failed would otherwise stay with it.
        document->deleteLater();
        return false;
    }
    auto* view = new QPdfView(_body);
    view->setObjectName(QStringLiteral("previewPdf"));
    view->setDocument(document);
    // Not the view's child: a document destroyed inside the view's own
    // destruction notifies a half-destroyed view.
    connect(view, &QObject::destroyed, document, &QObject::deleteLater);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->viewport()->installEventFilter(this);
    _content = view;
    _bodyLayout->addWidget(view, 1);
    return true;
}

bool ExplorerPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && _content && _result.status == PreviewStatus::ready) {
        openLocalCopy(_result.path);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExplorerPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _title->setText(_title->fontMetrics().elidedText(_item.name, Qt::ElideRight, std::max(20, _title->width())));
    // A picture decoded while the area was narrower is decoded again.
    if (_kind == PreviewKind::image && _result.status == PreviewStatus::ready && _decodedWidth >= 0
        && int(std::lround(_body->width() * devicePixelRatioF())) > _decodedWidth + 64)
        rebuildBody();
}

bool ExplorerPreviewView::openLocalCopy(const QString& path)
{
    // Checked here as well as in showMessage(), because a double click on the content comes
    // straight to this method.
    if (!previewMayOpenWithDefaultApp(path)) {
        appLogWarning(QStringLiteral("Not opening ") + path + QStringLiteral(": not a previewable file type"));
        return false;
    }
    openPathWithDefaultApp(path);
    return true;
}

QCoro::Task<void> showPreviewDialog(QPointer<QWidget> context, FileItem item)
{
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    // The dialog deletes itself on closing, so the callback holds a guarded pointer rather than a
    // plain one.
    QPointer<QDialog> guard(dialog);
    layout->addWidget(new ExplorerPreviewView(std::move(item), [guard] {
        if (guard)
            guard->close();
    }, dialog));
    if (window)
        dialog->resize(int(window->width() * 0.85), int(window->height() * 0.85));
    // The preview yields no value, so the reader passed on is empty.
    std::function<void(int)> nothingToRead;
    co_await openAndRead(dialog, std::move(nothingToRead));
}

} // namespace cirrodesk
