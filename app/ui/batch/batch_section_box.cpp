#include "ui/batch/batch_section_box.h"

#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace cirrodesk {

QColor sectionsBorderColour()
{
    const AppTheme& theme = AppTheme::current();
    return theme.isDark() ? theme.color(ColorRole::outlineVariant) : QColor(0xDD, 0xE3, 0xEC);
}

QColor sectionsSurfaceColour()
{
    const AppTheme& theme = AppTheme::current();
    return theme.isDark() ? theme.color(ColorRole::surfaceContainer) : QColor(0xF8, 0xFA, 0xFD);
}

QColor sectionsFillColour()
{
    const AppTheme& theme = AppTheme::current();
    return theme.isDark() ? theme.color(ColorRole::surfaceContainerHigh) : QColor(Qt::white);
}

namespace {

// The soft shadow under a section box: a blur of 8 with an offset of 1 down
// in black at alpha 20, around its corners of radius 16.
constexpr int kSectionShadowBlur = 8;
constexpr int kSectionShadowOffsetY = 1;
constexpr int kSectionShadowCorner = 16;
// The shadow of a box just large enough to hold both corners and an edge
// between them that the corners do not reach.
constexpr int kSectionShadowCore = 2 * (kSectionShadowCorner + kSectionShadowBlur) + 1;
constexpr int kSectionShadowSlice = kSectionShadowCorner + 2 * kSectionShadowBlur;

// The shadow of the small box, blurred once per pixel ratio by the same
// drop-shadow effect a widget would use, with the box itself cut out (the
// opaque section covers that part). The box is drawn without smoothing so
// that the cut takes exactly its pixels.
const QImage& sectionShadowImage(qreal ratio)
{
    static QHash<int, QImage> images;
    const int key = qRound(ratio * 100);
    auto found = images.constFind(key);
    if (found != images.constEnd())
        return *found;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kSectionShadowCore, kSectionShadowCore), kSectionShadowCorner,
                         kSectionShadowCorner);
    QGraphicsScene scene;
    auto* item = new QGraphicsPathItem(shape);
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::black);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(kSectionShadowBlur);
    effect->setOffset(0, kSectionShadowOffsetY);
    effect->setColor(QColor(0, 0, 0, 20));
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    const QSize size(kSectionShadowCore + 2 * kSectionShadowBlur,
                     kSectionShadowCore + 2 * kSectionShadowBlur + kSectionShadowOffsetY);
    const QRectF area(QPointF(-kSectionShadowBlur, -kSectionShadowBlur), QSizeF(size));
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, image.width(), image.height()), area, Qt::IgnoreAspectRatio);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.scale(ratio, ratio);
        painter.translate(kSectionShadowBlur, kSectionShadowBlur);
        painter.fillPath(shape, Qt::black);
    }
    image.setDevicePixelRatio(ratio);
    return *images.insert(key, image);
}

// Paints the shadow of one section box behind it, in the box's parent: the
// shadow image cut in nine and its middle parts stretched. It follows the
// box's place, size, visibility and parent.
class BatchSectionShadowPlate : public QWidget {
public:
    explicit BatchSectionShadowPlate(QWidget* box)
        : QWidget(box->parentWidget())
        , _box(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        box->installEventFilter(this);
        connect(box, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (_box && watched == _box) {
            switch (event->type()) {
            case QEvent::ParentChange:
                setParent(_box->parentWidget());
                follow();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                follow();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const QImage& image = sectionShadowImage(devicePixelRatioF());
        const qreal ratio = image.devicePixelRatio();
        const int cut = kSectionShadowSlice;
        const int across = kSectionShadowCore + 2 * kSectionShadowBlur;
        const int down = across + kSectionShadowOffsetY;
        const int w = width();
        const int h = height();
        QPainter painter(this);
        // Columns and rows of the target and of the image: the corners keep
        // their size, the middle stretches.
        const int tx[] = { 0, cut, w - cut, w };
        const int ty[] = { 0, cut, h - (down - across + cut), h };
        const int sx[] = { 0, cut, across - cut, across };
        const int sy[] = { 0, cut, across - cut, down };
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QRect target(tx[column], ty[row], tx[column + 1] - tx[column], ty[row + 1] - ty[row]);
                if (target.isEmpty())
                    continue;
                const QRectF source(sx[column] * ratio, sy[row] * ratio, (sx[column + 1] - sx[column]) * ratio,
                                    (sy[row + 1] - sy[row]) * ratio);
                painter.drawImage(target, image, source);
            }
        }
    }

private:
    void follow()
    {
        if (!_box || !_box->parentWidget())
            return;
        setGeometry(_box->geometry().adjusted(-kSectionShadowBlur, -kSectionShadowBlur, kSectionShadowBlur,
                                              kSectionShadowBlur + kSectionShadowOffsetY));
        setVisible(_box->isVisibleTo(_box->parentWidget()));
        stackUnder(_box);
    }

    QPointer<QWidget> _box;
};

// The pictures of section faces already drawn, by style sheet, size and
// pixel ratio: a new box of a size seen before (every step's tab of the same
// kind) paints from the same picture. A few sizes are kept; past that the
// list starts again.
constexpr qsizetype kSectionFacePicturesKept = 16;

struct SectionFaceKey {
    QString sheet;
    QSize size;
    int ratio = 0;
    bool operator==(const SectionFaceKey&) const = default;
};

size_t qHash(const SectionFaceKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.sheet, key.size.width(), key.size.height(), key.ratio);
}

QHash<SectionFaceKey, QImage>& sectionFacePictures()
{
    static QHash<SectionFaceKey, QImage> pictures;
    return pictures;
}

// A section box. Its rounded face is drawn once per size by a hidden,
// childless frame that carries the face's style sheet, and painted from that
// picture, so that the rows inside the box are styled and painted without a
// style sheet above them.
class BatchSectionBox : public QFrame {
public:
    explicit BatchSectionBox(QWidget* parent)
        : QFrame(parent)
        , _face(new QFrame(this))
        , _faceSheet(QStringLiteral("QFrame{background:%1;border:%3px solid %2;border-radius:16px;}")
                         .arg(colourCss(sectionsSurfaceColour()), colourCss(sectionsBorderColour()),
                              QString::number(kBatchSectionBorder)))
    {
        setObjectName(QStringLiteral("batchSection"));
        _face->setObjectName(QStringLiteral("batchSectionFace"));
        _face->setStyleSheet(_faceSheet);
        _face->hide();
        // The rows inside draw their outlines from the application's window
        // colour, as they did under the face's style sheet.
        QPalette colours = palette();
        colours.setBrush(QPalette::Window, QApplication::palette().window());
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        if (_picture.isNull() || _picture.deviceIndependentSize().toSize() != size()
            || !qFuzzyCompare(_picture.devicePixelRatio(), ratio)) {
            const SectionFaceKey key { _faceSheet, size(), qRound(ratio * 100) };
            QHash<SectionFaceKey, QImage>& pictures = sectionFacePictures();
            auto found = pictures.constFind(key);
            if (found != pictures.constEnd()) {
                _picture = *found;
            } else {
                _face->resize(size());
                _picture = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
                _picture.setDevicePixelRatio(ratio);
                _picture.fill(Qt::transparent);
                _face->render(&_picture, QPoint(), QRegion(), QWidget::RenderFlags());
                if (pictures.size() >= kSectionFacePicturesKept)
                    pictures.clear();
                pictures.insert(key, _picture);
            }
        }
        QPainter painter(this);
        painter.drawImage(0, 0, _picture);
    }

private:
    QFrame* _face;
    QString _faceSheet;
    QImage _picture;
};

} // namespace

QFrame* newBatchSectionBox(QWidget* parent)
{
    return new BatchSectionBox(parent);
}

QFrame* asBatchSectionBox(QWidget* widget)
{
    return dynamic_cast<BatchSectionBox*>(widget);
}

void addBatchSectionShadow(QWidget* box)
{
    new BatchSectionShadowPlate(box);
}

} // namespace cirrodesk
