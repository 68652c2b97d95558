/*
 * Draws the strip at the foot of the page and its chat-bot chips. Each bot's connection state
 * lives in a process-wide observable, and a change to it repaints the matching chip without the
 * bar taking part. Whether a chip is visible is a separate matter: refresh() works it out from the
 * settings and the current view. Colours painted by hand are read from the current theme at paint
 * time, but the labels hold their own palette and font, which applyTheme() has to set again after
 * each theme change.
 */
#include "ui/shell/main_page_status_bar.h"
#include "base/global.h"

#include "base/observable.h"
#include "connections/connection_controller.h"
#include "rc/embedded_daemon_state.h"
#include "ui/theme/app_theme.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"
#include "settings/settings_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace cirrodesk {

// Function-local statics give each bot one flag for the whole process, built on the first call and
// so usable whatever the initialisation order of other files. The switch has no default, so a
// compiler can warn when a bot is added; telegram breaks out to the final return, which gives
// every path a value.
Observable<bool>& chatBotConnected(ChatBot bot)
{
    static Observable<bool> slack(false);
    static Observable<bool> discord(false);
    static Observable<bool> telegram(false);
    switch (bot) {
    case ChatBot::slack:
        return slack;
    case ChatBot::discord:
        return discord;
    case ChatBot::telegram:
        break;
    }
    return telegram;
}

namespace {

bool botEnabled(const SettingsState& settings, ChatBot bot)
{
    switch (bot) {
    case ChatBot::slack:
        return settings.slackNotifyEnabled();
    case ChatBot::discord:
        return settings.discordNotifyEnabled();
    case ChatBot::telegram:
        break;
    }
    return settings.telegramNotifyEnabled();
}

} // namespace

ChatBotBadge::ChatBotBadge(ChatBot bot, QWidget* parent)
    : QWidget(parent)
    , _bot(bot)
{
    setObjectName(QStringLiteral("chatBotBadge_") + label());
    // qOverload<> picks the argument-free update() among QWidget's overloads. With the badge as
    // receiver the connection ends when the badge is destroyed, while the observable lives on.
    connect(&chatBotConnected(bot), &ObservableNotifier::changed, this, qOverload<>(&QWidget::update));
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool ChatBotBadge::isConnected() const { return chatBotConnected(_bot).value(); }

QString ChatBotBadge::label() const
{
    switch (_bot) {
    case ChatBot::slack:
        return QStringLiteral("Slack");
    case ChatBot::discord:
        return QStringLiteral("Discord");
    case ChatBot::telegram:
        break;
    }
    return QStringLiteral("Telegram");
}

QSize ChatBotBadge::sizeHint() const
{
    // The font must match the one in paintEvent(), or the text is measured wrongly. The 30 covers
    // the icon and the margins: the icon spans 6 to 16, the text starts at 20 and its box ends 4
    // before the edge. A label 40 wide gives a badge 70 wide with a text box of 46.
    const QFont font = AppTheme::current().font(11, QFont::Medium);
    return QSize(QFontMetrics(font).horizontalAdvance(label()) + 30, 20);
}

void paintStatusBarBadge(QPainter& painter, const QWidget& badge, const QColor& fill)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the antialiased edge inside the widget. A 20-high badge
    // gives a box 19 high and a radius of 9.5, so the ends are half circles.
    const QRectF box = QRectF(badge.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

void ChatBotBadge::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    const bool connected = isConnected();
    const QColor fill = connected ? t.color(ColorRole::primary) : t.color(ColorRole::surfaceContainerHighest);
    const QColor content = connected ? t.color(ColorRole::onPrimary) : t.color(ColorRole::onSurfaceVariant);

    QPainter painter(this);
    paintStatusBarBadge(painter, *this, fill);

    // The icon is a 10 by 10 square centred vertically, at y 5 in a 20-high badge. Arc angles
    // count in sixteenths of a degree, so the circle below starts at 30 degrees and sweeps 300,
    // leaving a 60-degree gap on the right.
    const QRectF icon(6, (height() - 10) / 2.0, 10, 10);
    painter.setPen(QPen(content, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The pill left its fill brush on the painter, and drawPath() would fill the open tick with
    // it.
    painter.setBrush(Qt::NoBrush);
    if (connected) {
        QPainterPath tick;
        tick.moveTo(icon.left() + 1, icon.center().y());
        tick.lineTo(icon.left() + 4, icon.bottom() - 1.5);
        tick.lineTo(icon.right() - 0.5, icon.top() + 1.5);
        painter.drawPath(tick);
    } else {
        // A broken circle with an exclamation mark: the sync-problem mark.
        painter.drawArc(icon, 30 * 16, 300 * 16);
        painter.drawLine(QPointF(icon.center().x(), icon.top() + 2.5), QPointF(icon.center().x(), icon.center().y() + 0.5));
        painter.drawPoint(QPointF(icon.center().x(), icon.bottom() - 2.5));
    }
    painter.setFont(t.font(11, QFont::Medium));
    painter.setPen(content);
    painter.drawText(QRectF(icon.right() + 4, 0, width() - icon.right() - 8, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, label());
}

MainPageStatusBar::MainPageStatusBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainPageStatusBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 3, 10, 3);
    layout->setSpacing(8);

    _version = new QLabel(this);
    _version->setObjectName(QStringLiteral("statusVersion"));
    _version->setTextFormat(Qt::PlainText);
    _version->setText(QStringLiteral("Cirrodesk ") + QStringLiteral(CIRRODESK_VERSION));
    layout->addWidget(_version);

    // The hook may return null, and then the row simply starts its chips after the version.
    if (QWidget* badge = MainPageHooks::buildWebServerBadge(this))
        layout->addWidget(badge);

    // A chip is built for each bot, enabled or not, so a settings change only has to toggle
    // visibility. The order here is also the order shownBadges() reports.
    for (ChatBot bot : { ChatBot::slack, ChatBot::discord, ChatBot::telegram }) {
        auto* badge = new ChatBotBadge(bot, this);
        _badges.append(badge);
        layout->addWidget(badge);
    }
    layout->addStretch(1);

    _connection = new QLabel(this);
    _connection->setObjectName(QStringLiteral("statusConnection"));
    _connection->setTextFormat(Qt::PlainText);
    layout->addWidget(_connection);

    connect(&SettingsController::instance(), &SettingsController::changed, this, &MainPageStatusBar::refresh);
    connect(&Global::rcloneReady(), &ObservableNotifier::changed, this, &MainPageStatusBar::refresh);
    // The connection line follows the connection controller and what is
    // true of the embedded daemon now, also after a restart that left none
    // running.
    connect(&ConnectionController::instance(), &ConnectionController::changed, this, &MainPageStatusBar::refresh);
    connect(&EmbeddedDaemonState::notifier(), &ObservableNotifier::changed, this, &MainPageStatusBar::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MainPageStatusBar::applyTheme);
    // The signals report later changes only, so both run once by hand, after the labels and badges
    // they use exist.
    applyTheme();
    refresh();
}

void MainPageStatusBar::setMainView(bool mainView)
{
    _mainView = mainView;
    refresh();
}

// Works from the current state rather than from what changed, so one slot can serve unrelated
// signals. With Slack and Discord enabled, the main view shows both chips and the other view only
// Slack.
void MainPageStatusBar::refresh()
{
    const SettingsState& settings = SettingsController::instance().state();
    for (ChatBotBadge* badge : _badges) {
        const bool allowed = _mainView || badge->bot() != ChatBot::discord;
        badge->setVisible(allowed && botEnabled(settings, badge->bot()));
    }
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    _connection->setText(_mainView ? MainPage::connectionInfoText(selected.get()) : QString());
    _connection->setVisible(_mainView);
}

QString MainPageStatusBar::versionText() const { return _version->text(); }
QString MainPageStatusBar::connectionText() const { return _connection->text(); }
// isHidden() tells whether the label itself was hidden, so the answer also holds while the window
// is not on screen, when isVisible() would be false. shownBadges() relies on the same.
bool MainPageStatusBar::connectionShown() const { return !_connection->isHidden(); }

QList<ChatBot> MainPageStatusBar::shownBadges() const
{
    QList<ChatBot> shown;
    for (ChatBotBadge* badge : _badges) {
        if (!badge->isHidden())
            shown.append(badge->bot());
    }
    return shown;
}

void MainPageStatusBar::applyTheme()
{
    const AppTheme& t = AppTheme::current();
    for (QLabel* label : { _version, _connection }) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, t.color(ColorRole::onSurfaceVariant));
        label->setPalette(pal);
        label->setFont(t.font(12));
    }
    update();
}

void MainPageStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const AppTheme& t = AppTheme::current();
    // The fill goes first, as it would otherwise cover the line along the top edge.
    painter.fillRect(rect(), t.color(ColorRole::surfaceContainer));
    painter.setPen(t.color(ColorRole::outlineVariant));
    painter.drawLine(0, 0, width(), 0);
}

} // namespace cirrodesk
