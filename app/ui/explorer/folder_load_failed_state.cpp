/*
 * Builds the notice for a folder that could not be loaded: a warning icon, a title and a
 * description, then the error text and a hint where there are any, and a retry button. The
 * constructor settles all of it from its arguments and nothing here updates it later, so another
 * error needs another notice.
 */
#include "ui/explorer/folder_load_failed_state.h"

#include "explorer/folder_notices.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace cirrodesk {

FolderLoadFailedState::FolderLoadFailedState(std::optional<QString> error, std::function<void()> retry, bool isLocal,
                                             std::optional<QString> hint, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folderLoadFailedState"));
    const AppLocalizations& texts = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    // In a short listing the notice scrolls rather than squeezing its lines.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("folderLoadFailedScroll"));
    area->setFrameShape(QFrame::NoFrame);
    // The body follows the area's width, so with the horizontal bar off the long texts wrap and
    // only the height scrolls.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    frame->addWidget(area);
    auto* body = new QWidget(area);
    body->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(body);
    outer->addStretch(1);
    auto* column = new QWidget(body);
    column->setMaximumWidth(440);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(8);

    auto* icon = new QLabel(column);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
    layout->addWidget(icon);

    _title = new QLabel(texts.folderLoadFailedTitle(), column);
    _title->setObjectName(QStringLiteral("folderLoadFailedTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setFont(theme.font(TextStyle::titleMedium));
    layout->addWidget(_title);

    // An error that isLocalReadDenied recognises gets the local description even when isLocal is
    // false.
    const bool localRead = isLocal || isLocalReadDenied(error);
    _description = new QLabel(localRead ? texts.folderLoadFailedDescLocal() : texts.folderLoadFailedDesc(), column);
    _description->setWordWrap(true);
    _description->setAlignment(Qt::AlignCenter);
    layout->addWidget(_description);

    // A missing error and one of only white space are treated alike: no detail label is made.
    const QString trimmed = error ? error->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        _detail = new QLabel(column);
        _detail->setObjectName(QStringLiteral("folderLoadFailedDetail"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        _detail->setFont(mono);
        _detail->setWordWrap(true);
        _detail->setAlignment(Qt::AlignCenter);
        // At most four lines.
        const QStringList lines = trimmed.split(QLatin1Char('\n'));
        QString shown = lines.mid(0, 4).join(QLatin1Char('\n'));
        // Six lines of 50 characters become four, 203 characters with their breaks, and get the
        // ellipsis; a single line of 1000 is cut to 400. The limit counts line breaks in the text,
        // so wrapping can still show more lines. The tooltip keeps the whole trimmed text.
        if (lines.size() > 4 || shown.size() > 400)
            shown = shown.left(400) + QStringLiteral("…");
        _detail->setText(shown);
        _detail->setToolTip(trimmed);
        _detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(_detail);
    }

    if (const std::optional<QString> hintText = folderLoadFailedHint(texts, error, hint)) {
        _hint = new QLabel(*hintText, column);
        _hint->setObjectName(QStringLiteral("folderLoadFailedHint"));
        _hint->setWordWrap(true);
        _hint->setAlignment(Qt::AlignCenter);
        setThemePalette(_hint, { { QPalette::WindowText, ColorRole::error } });
        layout->addWidget(_hint);
    }

    _retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), texts.retry(), column);
    _retry->setObjectName(QStringLiteral("folderLoadFailedRetry"));
    // The callback moves into the handler, so the parameter must not be used after this. With an
    // empty callback the button is still shown, but a click does nothing.
    connect(_retry, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    layout->addWidget(_retry, 0, Qt::AlignHCenter);

    // Centred between stretches, not by alignment: an aligned item would be
    // given the height its lines take at the full width, and lose the lines
    // that wrap at its own.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    outer->addLayout(row);
    // Pairs with the stretch above the row, so spare height is split evenly; in a short area both
    // give way before scrolling starts.
    outer->addStretch(1);
    // The body is handed over last because QScrollArea needs its layout to be in place by then.
    area->setWidget(body);
}

} // namespace cirrodesk
