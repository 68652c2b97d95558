/*
 * Shows the mobile configuration as encrypted QR codes beside the PIN that belongs to them, for a
 * limited time. The first show starts regenerate(), whose coroutine reads the configuration, has a
 * worker encrypt it and hands over to showResult() or showError(). These, the one-second countdown
 * and the frame buttons change the fields and then call rebuild(), which picks the page and fills
 * it. _generation ties a running coroutine to the dialog: a newer run or the end of the dialog
 * raises it, and the older result is dropped.
 */
#include "ui/mobile/send_to_mobile_dlg.h"

#include "base/dprint.h"
#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mobile/mobile_config_text.h"
#include "mobile/qr_crypto.h"
#include "mobile/qr_image.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "usage/usage_events.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace cirrodesk {

namespace {

// Used for the label's fixed size and for the image asked of qrCodeImage(), so that the two match.
constexpr int kSendToMobileCodeSide = 400;

// An empty error means success; frames is filled in that case alone.
struct SendToMobileEncryption {
    QStringList frames;
    QString error;
};

// Key derivation, compression and encryption in a worker that gets only the
// payload and the PIN and gives back only the frames (or the failure's text).
QFuture<SendToMobileEncryption> sendToMobileEncrypt(QrPairingPayload payload, QString pin)
{
    // The arguments are moved into the lambda, so the worker touches nothing of the dialog and may
    // outlive it. Exceptions become text here, which leaves the caller one result to inspect.
    return QtConcurrent::run([args = EncryptArgs { std::move(payload), std::move(pin) }] {
        try {
            return SendToMobileEncryption { encryptPayloadBg(args), {} };
        } catch (const std::exception& e) {
            return SendToMobileEncryption { {}, QString::fromStdString(e.what()) };
        }
    });
}

QWidget* sendToMobileTitle(const QString& text)
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(appIcon(AppIcon::smartphone, AppTheme::current().color(ColorRole::onSurface), 22).pixmap(22, 22));
    row->addWidget(icon);
    row->addWidget(CustomDialog::titleLabel(text), 1);
    return title;
}

QString sendToMobileColour(ColorRole role, qreal alpha = 1.0)
{
    // Gives "#AARRGGBB", a form that style sheets and rich text accept: black at alpha 0.18
    // becomes "#2e000000".
    QColor colour = AppTheme::current().color(role);
    colour.setAlphaF(alpha);
    return colour.name(QColor::HexArgb);
}

} // namespace

// Builds the three pages once and leaves their content to rebuild(). The two buttons go to the
// base class without actions, because the dialog does not exist yet at that point; their handlers
// are set in the body.
SendToMobileDlg::SendToMobileDlg(QWidget* parent)
    : CustomDialog(sendToMobileTitle(textsOf(parent).sendToMobileTitle()), new QWidget,
                   { new CustomFilledButton(textsOf(parent).sendToMobileClose(), {}),
                     new CustomFilledButton(textsOf(parent).sendToMobileRegenerate(), {}) },
                   std::nullopt, std::nullopt, parent)
    , _countdown(new QTimer(this))
{
    const AppLocalizations& l = textsOf(parent);
    setObjectName(QStringLiteral("sendToMobileDialog"));
    setDismissible(false);
    // The casts and indexes depend on the order of the button list passed to the base class: close
    // first, regenerate second.
    auto* close = static_cast<CustomFilledButton*>(actionWidgets().at(0));
    close->setObjectName(QStringLiteral("sendToMobileClose"));
    close->setOnPressed([this] { reject(); });
    _regenerate = static_cast<CustomFilledButton*>(actionWidgets().at(1));
    _regenerate->setObjectName(QStringLiteral("sendToMobileRegenerate"));
    _regenerate->setOnPressed([this] { regenerate(); });

    _countdown->setInterval(1000);
    connect(_countdown, &QTimer::timeout, this, &SendToMobileDlg::tick);

    QWidget* body = contentWidget();
    body->setFixedWidth(680);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The pages are chosen by number in rebuild(), so they have to be added in the order 0, 1, 2.
    _stack = new QStackedWidget(body);
    column->addWidget(_stack);

    // 0: generating.
    auto* busyPage = new QWidget;
    auto* busyColumn = new QVBoxLayout(busyPage);
    busyColumn->addStretch();
    busyColumn->addWidget(new BusyIndicator(36, busyPage), 0, Qt::AlignCenter);
    busyColumn->addStretch();
    busyPage->setMinimumHeight(200);
    _stack->addWidget(busyPage);

    // 1: a failure.
    auto* errorPage = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorPage);
    auto* errorIcon = new QLabel(errorPage);
    errorIcon->setPixmap(appIcon(AppIcon::errorCircle, AppTheme::current().color(ColorRole::error), 40).pixmap(40, 40));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignCenter);
    _errorLabel = new QLabel(errorPage);
    _errorLabel->setObjectName(QStringLiteral("sendToMobileError"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setAlignment(Qt::AlignCenter);
    // The message may contain text from an exception, which must be shown as it is and not read as
    // markup.
    _errorLabel->setTextFormat(Qt::PlainText);
    errorColumn->addWidget(_errorLabel);
    auto* retry = new CustomFilledButton(l.sendToMobileRetry(), [this] { regenerate(); }, true, errorPage);
    retry->setObjectName(QStringLiteral("sendToMobileRetry"));
    errorColumn->addWidget(retry, 0, Qt::AlignCenter);
    _stack->addWidget(errorPage);

    // 2: the frames.
    auto* framesPage = new QWidget;
    auto* framesColumn = new QVBoxLayout(framesPage);
    framesColumn->setSpacing(12);
    _instruction = new QLabel(framesPage);
    _instruction->setObjectName(QStringLiteral("sendToMobileInstruction"));
    _instruction->setAlignment(Qt::AlignCenter);
    _instruction->setWordWrap(true);
    framesColumn->addWidget(_instruction);
    _encryptedNotice = new QWidget(framesPage);
    _encryptedNotice->setObjectName(QStringLiteral("sendToMobileEncryptedNotice"));
    auto* noticeRow = new QHBoxLayout(_encryptedNotice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->addStretch();
    auto* noticeIcon = new QLabel(_encryptedNotice);
    noticeIcon->setPixmap(appIcon(AppIcon::info, AppTheme::current().color(ColorRole::primary), 18).pixmap(18, 18));
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    auto* noticeText = new QLabel(l.sendToMobileEncryptedNotice(), _encryptedNotice);
    noticeText->setWordWrap(true);
    noticeText->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().textColor(ColorRole::primary).name()));
    noticeRow->addWidget(noticeText, 1);
    noticeRow->addStretch();
    framesColumn->addWidget(_encryptedNotice);
    _dots = new QLabel(framesPage);
    _dots->setObjectName(QStringLiteral("sendToMobileDots"));
    _dots->setAlignment(Qt::AlignCenter);
    _dots->setWordWrap(true);
    _dots->setTextFormat(Qt::RichText);
    framesColumn->addWidget(_dots);
    _progressText = new QLabel(framesPage);
    _progressText->setObjectName(QStringLiteral("sendToMobileProgress"));
    _progressText->setAlignment(Qt::AlignCenter);
    framesColumn->addWidget(_progressText);

    auto* codeRow = new QHBoxLayout;
    _code = new QLabel(framesPage);
    _code->setObjectName(QStringLiteral("sendToMobileCode"));
    _code->setFixedSize(kSendToMobileCodeSide, kSendToMobileCodeSide);
    _code->setAlignment(Qt::AlignCenter);
    codeRow->addWidget(_code);
    auto* pinColumn = new QVBoxLayout;
    pinColumn->addStretch();
    pinColumn->addWidget(new QLabel(l.sendToMobilePin(), framesPage));
    _pinLabel = new QLabel(framesPage);
    _pinLabel->setObjectName(QStringLiteral("sendToMobilePin"));
    _pinLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont pinFont = AppTheme::current().font(40, QFont::Bold);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    pinFont.setStyleHint(QFont::Monospace);
    _pinLabel->setFont(pinFont);
    // Keeps its height once an expired PIN is gone.
    _pinLabel->setMinimumHeight(QFontMetrics(pinFont).height());
    pinColumn->addWidget(_pinLabel);
    _expiry = new QLabel(framesPage);
    _expiry->setObjectName(QStringLiteral("sendToMobileExpiry"));
    _expiry->setStyleSheet(QStringLiteral("color: %1;").arg(sendToMobileColour(ColorRole::error)));
    pinColumn->addWidget(_expiry);
    pinColumn->addStretch();
    codeRow->addSpacing(24);
    codeRow->addLayout(pinColumn, 1);
    framesColumn->addLayout(codeRow);

    _navRow = new QWidget(framesPage);
    auto* nav = new QHBoxLayout(_navRow);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->addStretch();
    // The handlers pass the neighbouring index without a check; showFrame() ignores one out of
    // range.
    _previous = new CustomFilledButton(QStringLiteral("\u2039 ") + l.sendToMobilePrevious(),
                                       [this] { showFrame(_frameIndex - 1); }, true, _navRow);
    _previous->setObjectName(QStringLiteral("sendToMobilePrevious"));
    nav->addWidget(_previous);
    _next = new CustomFilledButton(l.sendToMobileNext() + QStringLiteral(" \u203A"),
                                   [this] { showFrame(_frameIndex + 1); }, true, _navRow);
    _next->setObjectName(QStringLiteral("sendToMobileNext"));
    nav->addWidget(_next);
    nav->addStretch();
    framesColumn->addWidget(_navRow);
    _stack->addWidget(framesPage);

    // No frames exist yet, so this shows the busy page. The work itself waits for the first
    // showEvent().
    rebuild();
}

SendToMobileDlg::~SendToMobileDlg()
{
    // Covers a dialog destroyed without done() having run; a second call does no harm.
    dropTransfer();
}

QCoro::Task<void> SendToMobileDlg::show(QWidget* context)
{
    co_await presentAndWait(new SendToMobileDlg(context));
}

int SendToMobileDlg::computeTtl(int frameCount)
{
    // One frame gives 60 seconds and each further one 5 more, so 5 frames give 80. A count of 0 is
    // treated as 1.
    return 55 + 5 * std::max(frameCount, 1);
}

QImage SendToMobileDlg::shownCode() const
{
    // Returns what the label holds at the moment: the clock symbol after expiry, a null image once
    // the dialog is done.
    return _code->pixmap().toImage();
}

void SendToMobileDlg::showEvent(QShowEvent* event)
{
    CustomDialog::showEvent(event);
    // A dialog can receive more than one show event; without the flag a later one would replace
    // the PIN and codes while they are being scanned.
    if (!_started) {
        _started = true;
        regenerate();
    }
}

void SendToMobileDlg::done(int result)
{
    // The PIN and codes go before the base class finishes the dialog.
    dropTransfer();
    CustomDialog::done(result);
}

void SendToMobileDlg::dropTransfer()
{
    // A later generation's result is ignored once the dialog is done.
    ++_generation;
    _countdown->stop();
    _pin.clear();
    _frames.clear();
    _expired = false;
    // The labels keep their own copies of the PIN and the picture, so clearing the fields is not
    // enough.
    if (_code)
        _code->clear();
    if (_pinLabel)
        _pinLabel->clear();
}

void SendToMobileDlg::regenerate()
{
    // Set before rebuild(), which then shows the busy page even though older frames may still be
    // there. Their countdown may go on ticking meanwhile without bringing them back.
    _generating = true;
    _errorText.reset();
    rebuild();
    // The raised number is handed to the new run, which makes a run still under way outdated.
    runDetached(generate(QPointer<SendToMobileDlg>(this), ++_generation), QStringLiteral("Generating the QR codes"));
}

// Works through a guarded pointer and its own generation number, since the dialog may be closed,
// destroyed or restarted during a wait. Both are checked after each co_await before the dialog is
// touched.
QCoro::Task<void> SendToMobileDlg::generate(QPointer<SendToMobileDlg> dialog, int generation)
{
    try {
        const MobileConfigText config = co_await readRcloneConfForMobile();
        if (!dialog || dialog->_generation != generation)
            co_return;
        const QString pin = generatePin();
        const QrPairingPayload payload = QrPairingPayload::create(config.ini);
        // The deadline counts from the payload's creation, not from its display, so the time spent
        // on encryption is part of the lifetime.
        const QDateTime createdAt = payload.createdAt;
        // The worker is started outside the awaited expression: GCC ends the
        // life of a lambda's captures within a co_await expression too early.
        QFuture<SendToMobileEncryption> encryption = sendToMobileEncrypt(payload, pin);
        const SendToMobileEncryption result = co_await encryption;
        if (!dialog || dialog->_generation != generation)
            co_return;
        if (!result.error.isEmpty()) {
            dialog->showError(result.error);
            co_return;
        }
        const int ttl = computeTtl(static_cast<int>(result.frames.size()));
        dialog->showResult(pin, result.frames, config.configWasEncrypted, createdAt.addSecs(ttl), ttl);
    } catch (const MobileConfigError& e) {
        // An exception can also arrive after a wait, so the same check is needed here; errors of
        // an outdated run are dropped silently.
        if (dialog && dialog->_generation == generation)
            dialog->showError(e.message());
    } catch (const std::exception& e) {
        if (dialog && dialog->_generation == generation)
            dialog->showError(QString::fromStdString(e.what()));
    }
}

void SendToMobileDlg::showResult(QString pin, QStringList frames, bool encrypted, QDateTime deadline, int ttl)
{
    _countdown->stop();
    _pin = std::move(pin);
    _frames = std::move(frames);
    _configWasEncrypted = encrypted;
    _deadline = std::move(deadline);
    // Back to the first frame, because the new set may be shorter than the old index.
    _frameIndex = 0;
    // A starting value for the display; the first tick replaces it with the time really left until
    // the deadline.
    _remainingSeconds = ttl;
    _expired = false;
    _generating = false;
    _errorText.reset();
    _countdown->start();
    // Logged once per dialog, however often the codes are made anew.
    if (!_pairingLogged) {
        _pairingLogged = true;
        logMobilePairingStart();
    }
    rebuild();
}

void SendToMobileDlg::showError(const QString& text)
{
    _generating = false;
    // rebuild() looks at the error before anything else, so frames left from an earlier run stay
    // out of sight.
    _errorText = text;
    appLogWarning(QStringLiteral("Send to Mobile failed: ") + text);
    rebuild();
}

void SendToMobileDlg::tick()
{
    // Taken from the clock instead of counting down, so delayed timer ticks do not lengthen the
    // lifetime. Part seconds are cut: 59400 ms gives 59.
    const qint64 left = currentTime().msecsTo(_deadline) / 1000;
    _remainingSeconds = left < 0 ? 0 : static_cast<int>(left);
    // 999 ms already counts as 0, so the codes expire up to a second before the deadline, and a
    // display of 0 seconds left does not occur.
    if (left < 1) {
        // Expired: the PIN and the frame texts go; the count of frames keeps
        // the body's layout.
        _countdown->stop();
        _expired = true;
        _pin.clear();
        for (QString& frame : _frames)
            frame = QString();
    }
    rebuild();
}

void SendToMobileDlg::showFrame(int index)
{
    // Buttons at either end may ask for -1 or for the count itself; with 3 frames, index 3 is
    // ignored.
    if (index < 0 || index >= _frames.size())
        return;
    _frameIndex = index;
    rebuild();
}

void SendToMobileDlg::rebuild()
{
    // The order of the tests sets the priority: error, then busy, then frames. A return leaves the
    // other pages as they were, which does not show, as the stack displays one page at a time.
    const AppLocalizations& l = textsOf(this);
    // The error page has a retry button of its own that does the same.
    _regenerate->setVisible(!_errorText);
    if (_errorText) {
        _errorLabel->setText(*_errorText);
        _stack->setCurrentIndex(1);
        return;
    }
    if (_generating || _frames.isEmpty()) {
        _stack->setCurrentIndex(0);
        return;
    }
    _stack->setCurrentIndex(2);
    const int count = static_cast<int>(_frames.size());
    // A single frame needs no dots, counter or buttons, so these are hidden together.
    const bool multi = count > 1;
    _instruction->setText(multi ? l.sendToMobileMultiInstruction() : l.sendToMobileScanInstruction());
    _encryptedNotice->setVisible(_configWasEncrypted);
    _dots->setVisible(multi);
    _progressText->setVisible(multi);
    _navRow->setVisible(multi);
    if (multi) {
        QString dots;
        for (int i = 0; i < count; ++i)
            dots += QStringLiteral("<span style=\"color:%1; font-size:14px\">\u25CF</span> ")
                        .arg(i == _frameIndex ? sendToMobileColour(ColorRole::primary)
                                              : sendToMobileColour(ColorRole::onSurface, 0.18));
        _dots->setText(dots);
        // The index starts at 0 but is shown from 1: the first of three frames reads "1 / 3".
        _progressText->setText(QString::number(_frameIndex + 1) + QStringLiteral(" / ") + QString::number(count));
        _previous->setEnabled(_frameIndex > 0);
        _next->setEnabled(_frameIndex < count - 1);
    }
    _pinLabel->setText(_pin);
    // Must return before the code is drawn: after expiry the frames are empty strings kept for
    // their number, and there is nothing left to encode. Paging still works and shows the clock
    // for each frame.
    if (expired()) {
        _code->setPixmap(QPixmap());
        _code->setPixmap(appIcon(AppIcon::clock, AppTheme::current().color(ColorRole::outline), 96).pixmap(96, 96));
        _code->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2;")
                                 .arg(sendToMobileColour(ColorRole::surface), sendToMobileColour(ColorRole::outline)));
        _expiry->setText(l.sendToMobileExpired());
        return;
    }
    // White whatever the theme, so the code keeps a light surround for the camera; it also
    // replaces the border set on expiry.
    _code->setStyleSheet(QStringLiteral("background: white;"));
    _code->setPixmap(QPixmap::fromImage(qrCodeImage(_frames.at(_frameIndex), kSendToMobileCodeSide)));
    _expiry->setText(l.sendToMobileExpiresIn(_remainingSeconds));
}

} // namespace cirrodesk
