/*
 * Builds the widgets and the dialog that explain why Google Photos shows or copies less than
 * expected: a one-line strip, a centred panel for an empty folder, a framed notice with two links,
 * and a choice dialog. The widgets open nothing themselves: a click goes to the callback given at
 * construction and does nothing if that callback is empty. The dialog instead opens the
 * documentation through Platform. Texts are read once at construction, except the strip's
 * sentence, which is read again on each resize so that it can be cut to the new width.
 */
#include "ui/explorer/google_photos_notices.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The source notice and the dialog share it.
const QUrl& googlePhotosLimitationsUrl()
{
    static const QUrl url(QStringLiteral("https://rclone.org/googlephotos/#limitations"));
    return url;
}

// The picture comes from the widget's current style, so no image file is needed and it follows the
// look of the platform.
QPixmap googlePhotosIcon(const QWidget* widget, int size)
{
    return widget->style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(size, size);
}

} // namespace

// The text label is left empty here, because the cut depends on its width; resizeEvent fills it
// in.
GooglePhotosScopeBanner::GooglePhotosScopeBanner(std::function<void()> learnMore, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("googlePhotosScopeBanner"));
    setFixedHeight(36);
    auto* layout = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the last pixel row, where paintEvent draws the
    // line: with a height of 36 they end at y = 34 and the line is at y = 35.
    layout->setContentsMargins(8, 0, 8, 1);
    auto* icon = new QLabel(this);
    icon->setPixmap(googlePhotosIcon(this, 16));
    layout->addWidget(icon);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("googlePhotosScopeBannerText"));
    _text->setMinimumWidth(0);
    // With the Ignored policy the layout pays no heed to the text's own width. Otherwise the text
    // set in resizeEvent would influence the width it was just cut to, and a long sentence would
    // resist narrowing of the strip.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(_text, 1);
    _learnMore = new QPushButton(noMnemonic(textsOf(this).googlePhotosScopeLearnMore()), this);
    _learnMore->setObjectName(QStringLiteral("googlePhotosScopeBannerInfo"));
    _learnMore->setFlat(true);
    connect(_learnMore, &QPushButton::clicked, this, [learnMore = std::move(learnMore)] {
        if (learnMore)
            learnMore();
    });
    layout->addWidget(_learnMore);
}

// Cuts from the full sentence every time and not from the label's text, which may already be
// shortened; that way the words come back when the strip widens. The tooltip keeps the whole
// sentence readable.
void GooglePhotosScopeBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One line, cut with an ellipsis.
    const QString full = textsOf(this).googlePhotosScopeBanner();
    _text->setText(_text->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, _text->width())));
    _text->setToolTip(full);
}

void GooglePhotosScopeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(AppTheme::current().color(ColorRole::outline));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

GooglePhotosEmptyState::GooglePhotosEmptyState(GooglePhotosEmptyNotice notice, std::function<void()> learnMore,
                                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("googlePhotosEmptyState"));
    // Without a filled background, a listing lying under the panel would show through.
    setAutoFillBackground(true);
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which centres the column
    // vertically.
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(440);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(8);
    auto* icon = new QLabel(column);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(googlePhotosIcon(this, 40));
    layout->addWidget(icon);
    auto* title = new QLabel(texts.googlePhotosEmptyTitle(), column);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::current().font(TextStyle::titleMedium));
    layout->addWidget(title);
    QString description;
    // There is no default branch, so a value not listed here would leave the description empty.
    // none shares the general text with scope.
    switch (notice) {
    case GooglePhotosEmptyNotice::uploadSession:
        description = texts.googlePhotosUploadEmptyDesc();
        break;
    case GooglePhotosEmptyNotice::sharedAlbum:
        description = texts.googlePhotosSharedAlbumEmptyDesc();
        break;
    case GooglePhotosEmptyNotice::scope:
    case GooglePhotosEmptyNotice::none:
        description = texts.googlePhotosEmptyDesc();
        break;
    }
    _description = new QLabel(description, column);
    _description->setObjectName(QStringLiteral("googlePhotosEmptyDescription"));
    _description->setWordWrap(true);
    _description->setAlignment(Qt::AlignCenter);
    layout->addWidget(_description);
    // For uploadSession no button is made and _learnMore stays null, so users of learnMoreButton()
    // have to check it.
    if (notice != GooglePhotosEmptyNotice::uploadSession) {
        _learnMore = new QPushButton(noMnemonic(texts.googlePhotosScopeLearnMore()), column);
        _learnMore->setObjectName(QStringLiteral("googlePhotosEmptyStateInfo"));
        _learnMore->setFlat(true);
        connect(_learnMore, &QPushButton::clicked, this, [learnMore = std::move(learnMore)] {
            if (learnMore)
                learnMore();
        });
        layout->addWidget(_learnMore, 0, Qt::AlignHCenter);
    }
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

GooglePhotosSourceNotice::GooglePhotosSourceNotice(const QColor& foreground, const QColor& linkColour,
                                                   const QColor& background, const QColor& border,
                                                   std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("googlePhotosSourceNotice"));
    // The selectors depend on the object name set above; renaming one without the other drops the
    // styling. HexArgb writes the alpha first, so a half-transparent red (255, 0, 0, alpha 128)
    // becomes #80ff0000 and keeps its transparency. The four colours fill %1 to %4 in the order
    // background, border, foreground, link.
    setStyleSheet(QStringLiteral("QFrame#googlePhotosSourceNotice{background:%1;border:1px solid %2;border-radius:8px;}"
                                 "QFrame#googlePhotosSourceNotice QLabel{color:%3;border:none;background:transparent;}"
                                 "QFrame#googlePhotosSourceNotice QPushButton{color:%4;border:none;background:transparent;"
                                 "font-weight:600;padding:2px 4px;}")
                      .arg(background.name(QColor::HexArgb), border.name(QColor::HexArgb),
                           foreground.name(QColor::HexArgb), linkColour.name(QColor::HexArgb)));
    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(googlePhotosIcon(this, 20));
    // Top alignment keeps the icon beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* text = new QLabel(texts.googlePhotosSourceNotice(), this);
    text->setObjectName(QStringLiteral("googlePhotosSourceNoticeText"));
    // Plain text stops QLabel from guessing that a translation is rich text and interpreting
    // markup in it.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* links = new QHBoxLayout();
    links->setSpacing(8);
    _learnMore = new QPushButton(noMnemonic(texts.googlePhotosScopeLearnMore()), this);
    _learnMore->setCursor(Qt::PointingHandCursor);
    _takeout = new QPushButton(QStringLiteral("Google Takeout"), this);
    _takeout->setCursor(Qt::PointingHandCursor);
    // Both buttons need the callback, so each lambda captures its own copy instead of moving it.
    connect(_learnMore, &QPushButton::clicked, this, [openLink] {
        if (openLink)
            openLink(googlePhotosLimitationsUrl());
    });
    connect(_takeout, &QPushButton::clicked, this, [openLink] {
        if (openLink)
            openLink(takeoutUrl());
    });
    links->addWidget(_learnMore);
    links->addWidget(_takeout);
    links->addStretch(1);
    column->addLayout(links);
    layout->addLayout(column, 1);
}

QUrl GooglePhotosSourceNotice::takeoutUrl()
{
    return QUrl(QStringLiteral("https://takeout.google.com/"));
}

QCoro::Task<> showGooglePhotosScopeDialog()
{
    const AppLocalizations& texts = textsOf();
    // The list lives in the coroutine frame, so the button callbacks outlast the wait for the
    // dialog below.
    QList<ButtonAction> actions;
    // Opens the documentation and leaves the dialog open.
    actions.append(ButtonAction { texts.googlePhotosScopeRcloneDocs(),
                                  [](ChoiceDialog&) { Platform::instance().openUrl(googlePhotosLimitationsUrl()); } });
    actions.append(ButtonAction::closing(texts.ok(), std::nullopt));
    co_await showChoiceDialog(texts.googlePhotosScopeTitle(), texts.googlePhotosScopeDetail(), actions);
}

} // namespace cirrodesk
