/*
 * Shows a coloured bar that tells which side of a crypt relation a folder is on, and opens a help
 * dialog about it. setContext stores the context, sets the texts and visibility, and asks for a
 * repaint; paintEvent later picks its colours from that stored context. The two buttons call the
 * functions given at construction, so the bar itself knows nothing about navigation. The help
 * dialog is independent of the bar's state.
 */
#include "ui/explorer/crypt_banner.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/explorer_mark_colours.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// The bar starts hidden and without badge texts; the first setContext with a crypt relation fills
// and shows it. Both callbacks are copied into the button handlers and may be empty.
CryptBanner::CryptBanner(std::function<void()> onOpenCounterpart, std::function<void()> onHelp, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cryptBanner"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    _icon = new QLabel(this);
    layout->addWidget(_icon);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("cryptBannerText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setMinimumWidth(0);
    // The ignored width lets the text shrink below its natural size, so a long translation is cut
    // off instead of forcing the window wider. The tooltip set in setContext still gives the full
    // text.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(_text, 1);
    _help = new QToolButton(this);
    _help->setObjectName(QStringLiteral("cryptBannerHelp"));
    _help->setAutoRaise(true);
    _help->setText(QStringLiteral("ⓘ"));
    layout->addWidget(_help);
    _open = new QPushButton(this);
    _open->setObjectName(QStringLiteral("cryptBannerOpen"));
    layout->addWidget(_open);
    // Calling an empty std::function throws, so a button without a callback does nothing.
    connect(_help, &QToolButton::clicked, this, [onHelp] {
        if (onHelp)
            onHelp();
    });
    connect(_open, &QPushButton::clicked, this, [onOpenCounterpart] {
        if (onOpenCounterpart)
            onOpenCounterpart();
    });
    hide();
}

void CryptBanner::setContext(const CryptContext& context)
{
    _context = context;
    const AppLocalizations& texts = textsOf(this);
    switch (context.view) {
    case CryptView::decrypted:
        _icon->setText(QStringLiteral("🔓"));
        _text->setText(texts.cryptDecryptedBadge() + QStringLiteral(" — ") + texts.cryptDecryptedBadgeDetail());
        _open->setText(texts.cryptOpenTarget());
        break;
    case CryptView::encrypted:
        _icon->setText(QStringLiteral("🔒"));
        _text->setText(texts.cryptEncryptedBadge());
        _open->setText(texts.cryptOpenCrypt());
        break;
    // The old texts stay in the labels here, which does not show because the bar is hidden below.
    case CryptView::none:
        break;
    }
    _text->setToolTip(_text->text());
    setVisible(context.view != CryptView::none);
    // Going from a decrypted to an encrypted folder leaves the visibility as it was, so the
    // repaint is requested explicitly to change the background.
    update();
}

// The colours are read from the theme at each paint, so they are not cached across a theme change.
// Whatever is not the decrypted view gets the accent colours.
void CryptBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const AppColors colours = AppColors::of(AppTheme::current());
    const bool decrypted = _context.view == CryptView::decrypted;
    painter.fillRect(rect(), decrypted ? colours.successBackground : colours.accentBackground);
    painter.setPen(decrypted ? colours.successBorder : colours.accentBorder);
    // The border takes the last pixel row: with the fixed height of 40 that is y = 39, as y = 40
    // would lie outside the widget.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

// Presents the dialog and returns without waiting for it; the dialog deletes itself when closed.
// The context may be null for the parent, and then the dialog has none.
void showCryptHelpDialog(QWidget* context)
{
    const AppLocalizations& texts = textsOf(context);
    auto* content = new QWidget;
    content->setMaximumWidth(640);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(CustomDialog::contentLabel(texts.cryptHelpIntro()));
    // Each pair is a question and its answer. The loop below numbers them from 1, so index 0
    // appears as "1" followed by its question.
    const QString entries[3][2] = {
        { texts.cryptHelpConfusion1Q(), texts.cryptHelpConfusion1A() },
        { texts.cryptHelpConfusion2Q(), texts.cryptHelpConfusion2A() },
        { texts.cryptHelpConfusion3Q(), texts.cryptHelpConfusion3A() },
    };
    for (int i = 0; i < 3; ++i) {
        auto* question = new QLabel(QString::number(i + 1) + QStringLiteral("  ") + entries[i][0], content);
        question->setFont(AppTheme::current().font(14, QFont::Bold));
        question->setWordWrap(true);
        layout->addWidget(question);
        layout->addWidget(CustomDialog::contentLabel(entries[i][1]));
    }
    auto* close = new QPushButton(noMnemonic(texts.cryptHelpGotIt()));
    close->setObjectName(QStringLiteral("cryptHelpClose"));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(texts.cryptHelpTitle()), content, { close }, std::nullopt,
                                    std::nullopt, context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("cryptHelpDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    DialogPresenter::present(dialog);
}

} // namespace cirrodesk
