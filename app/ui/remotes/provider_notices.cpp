/*
 * Builds framed notice boxes with an icon on the left and texts below one another on the right.
 * Each constructor gets its column from the same helper, fills it with translated texts and, for
 * the two client id notices, adds a link. Clicks on a link are handled in the code and go through
 * Platform. The colours are written into a style sheet once, so a notice keeps the look it was
 * created with.
 */
#include "ui/remotes/provider_notices.h"

#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "remotes/provider_notice_rules.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/theme_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Returns the empty column for the texts. The labels are made without a parent; the frame takes
// them over once they are added to the layout.
QVBoxLayout* noticeFrame(QFrame* frame, const NoticeColours& colours, QStyle::StandardPixmap icon)
{
    frame->setObjectName(QStringLiteral("providerNotice"));
    // The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border around each label too. The background and border keep their alpha through
    // HexArgb.
    frame->setStyleSheet(QStringLiteral("QFrame#providerNotice { background: %1; border: 1px solid %2; "
                                        "border-radius: 8px; } QFrame#providerNotice QLabel { color: %3; }")
                             .arg(colours.background.name(QColor::HexArgb), colours.border.name(QColor::HexArgb),
                                  colours.foreground.name()));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(frame->style()->standardIcon(icon).pixmap(18, 18));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);
    return column;
}

QLabel* noticeText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Both the address and the text are escaped, so an ampersand or a quote in either cannot break the
// markup.
QLabel* noticeLink(const QString& text, const QUrl& url)
{
    auto* label = new QLabel;
    setLinkText(label, QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString().toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links turned on, QLabel would open the address itself and not emit
    // linkActivated, and the handlers below would not run.
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace

NoticeColours NoticeColours::info()
{
    const AppColors colours = AppColors::current();
    return { colours.infoBackground, colours.infoBorder, colours.infoForeground };
}

NoticeColours NoticeColours::error()
{
    const AppColors colours = AppColors::current();
    return { colours.dangerBackground, colours.dangerBorder, colours.dangerForeground };
}

DriveClientIdNotice::DriveClientIdNotice(NoticeColours colours, bool fieldsOnScreen, QWidget* parent)
    : QFrame(parent)
{
    const AppLocalizations& texts = textsOf(parent);
    QVBoxLayout* column = noticeFrame(this, colours, QStyle::SP_MessageBoxInformation);
    column->addWidget(noticeText(texts.driveSharedClientIdNotice()));
    // With the fields on screen the text points to them; otherwise it names the edit command,
    // using the translated label.
    column->addWidget(noticeText(fieldsOnScreen ? texts.driveOwnClientIdEnterBelow()
                                                : texts.driveOwnClientIdEnterLater(texts.editRemote())));
    _link = noticeLink(texts.driveClientIdGuideLink(), guideUrl);
    _link->setObjectName(QStringLiteral("driveClientIdGuideLink"));
    connect(_link, &QLabel::linkActivated, this, [](const QString&) { Platform::instance().openUrl(guideUrl); });
    column->addWidget(_link);
}

GooglePhotosClientIdNotice::GooglePhotosClientIdNotice(NoticeColours colours, QWidget* parent)
    : QFrame(parent)
{
    const AppLocalizations& texts = textsOf(parent);
    QVBoxLayout* column = noticeFrame(this, colours, QStyle::SP_MessageBoxInformation);
    column->addWidget(noticeText(texts.googlePhotosPolicyNotice()));
    column->addWidget(noticeText(texts.googlePhotosClientIdNotice()));
    _link = noticeLink(texts.googlePhotosClientIdGuideLink(), guideUrl);
    _link->setObjectName(QStringLiteral("googlePhotosClientIdGuideLink"));
    // Here the result of opening matters: a failure is logged and kept for lastError(). A later
    // success does not clear it.
    connect(_link, &QLabel::linkActivated, this, [this](const QString&) {
        if (!Platform::instance().openUrl(guideUrl)) {
            _error = QStringLiteral("Could not launch ") + guideUrl.toString();
            appLogWarning(_error);
        }
    });
    column->addWidget(_link);
}

OneDriveRcloneVersionNotice::OneDriveRcloneVersionNotice(const QString& version, NoticeColours colours,
                                                         QWidget* parent)
    : QFrame(parent)
{
    const AppLocalizations& texts = textsOf(parent);
    QVBoxLayout* column = noticeFrame(this, colours, QStyle::SP_MessageBoxWarning);
    // Joins three translated labels with arrows, so the path to the update appears in the
    // interface language.
    const QString path = texts.settings() + QStringLiteral(" → ") + texts.embeddedRclone() + QStringLiteral(" → ")
        + texts.updateRclone();
    auto* label = noticeText(
        texts.oneDriveOldRcloneNotice(version, QString::fromLatin1(kOneDriveMinimumRclone), path));
    label->setObjectName(QStringLiteral("oneDriveOldRcloneNotice"));
    column->addWidget(label);
}

} // namespace cirrodesk
