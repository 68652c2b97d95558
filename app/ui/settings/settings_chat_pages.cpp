/*
 * Builds the settings section of one chat service and keeps it in step with the stored settings. A
 * table of texts and member pointers describes the services, so one constructor can lay out
 * Telegram, Slack and Discord alike. Typing in a field goes straight to SettingsController, whose
 * changed signal leads back to refresh(), which updates the switch, the fields and the test
 * button. A press on that button copies the settings and starts a detached coroutine, which asks
 * the service and then shows a notice. The section may be gone by then, so the coroutine holds it
 * by QPointer.
 */
#include "ui/settings/settings_chat_pages.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "notify/discord_service.h"
#include "notify/slack_service.h"
#include "notify/telegram_service.h"
#include "platform/platform.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/form_rows.h"
#include "ui/components/transient_notice.h"
#include "ui/help_links_config.h"
#include "ui/settings/settings_common.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

SettingsController& chatSettings()
{
    return SettingsController::instance();
}

// One field of a chat section and the setting behind it.
struct ChatSettingsField {
    // Also the object name of the line edit, which is how field() finds it again, so it must be
    // unique within a section.
    QString key;
    QString label;
    QString hint;
    bool secret = false;
    // refresh() reads through value and the field's edit callback writes through update. Both are
    // used without a null check, so every entry has to set them.
    const QString& (SettingsState::*value)() const = nullptr;
    void (SettingsController::*update)(QString) = nullptr;
};

// What sets one service's section apart from the others. An empty closingHint leaves the hint out,
// as for Telegram. guidePath starts with a slash because guideUrl() appends it to a site stripped
// of its trailing ones.
struct ChatSectionTexts {
    QString title;
    QString enable;
    QString description;
    QString guide;
    QString guidePath;
    QString testLabel;
    QString testingLabel;
    QString closingHint;
    QList<ChatSettingsField> fields;
};

// Builds the table anew on each call from the texts in l. The order of fields is the order of the
// rows on the page.
ChatSectionTexts chatSectionTexts(ChatNotifications::Service service, const AppLocalizations& l)
{
    using Service = ChatNotifications::Service;
    switch (service) {
    case Service::telegram:
        return { l.telegramRemoteControlTitle(),
                 l.telegramRemoteControlEnable(),
                 l.telegramRemoteControlDescription(),
                 l.telegramRemoteControlSetupGuide(),
                 QStringLiteral("/support/tutorials/telegram-remote-control"),
                 l.telegramRemoteControlSendTestMessage(),
                 l.telegramRemoteControlTesting(),
                 QString(),
                 { { QStringLiteral("telegramToken"), l.telegramRemoteControlBotToken(),
                     l.telegramRemoteControlBotFatherHelper(), true, &SettingsState::telegramToken,
                     &SettingsController::updateTelegramToken },
                   { QStringLiteral("telegramChatId"), l.telegramRemoteControlChatId(),
                     l.telegramRemoteControlChatIdHelper(), false, &SettingsState::telegramChatId,
                     &SettingsController::updateTelegramChatId } } };
    case Service::slack:
        return { l.slackRemoteControlTitle(),
                 l.slackRemoteControlEnable(),
                 l.slackRemoteControlDescription(),
                 l.slackRemoteControlSetupGuide(),
                 QStringLiteral("/support/tutorials/slack-remote-control"),
                 l.slackRemoteControlSendTestMessage(),
                 l.slackRemoteControlTesting(),
                 l.slackRemoteControlNote(),
                 { { QStringLiteral("slackAppToken"), l.slackRemoteControlAppTokenLabel(),
                     l.slackRemoteControlAppTokenHelper(), true, &SettingsState::slackAppToken,
                     &SettingsController::updateSlackAppToken },
                   { QStringLiteral("slackBotToken"), l.slackRemoteControlBotTokenLabel(),
                     l.slackRemoteControlBotTokenHelper(), true, &SettingsState::slackBotToken,
                     &SettingsController::updateSlackBotToken },
                   { QStringLiteral("slackUserId"), l.slackRemoteControlUserIdLabel(), l.slackRemoteControlUserIdHelper(),
                     false, &SettingsState::slackUserId, &SettingsController::updateSlackUserId } } };
    // Discord leaves the switch and takes the return below, which also gives the function a result
    // for a value outside the enum.
    case Service::discord:
        break;
    }
    return { l.discordRemoteControlTitle(),
             l.discordRemoteControlEnable(),
             l.discordRemoteControlDescription(),
             l.discordRemoteControlSetupGuide(),
             QStringLiteral("/support/tutorials/discord-remote-control"),
             l.discordRemoteControlSendTestMessage(),
             l.discordRemoteControlTesting(),
             l.discordRemoteControlTip(),
             { { QStringLiteral("discordBotToken"), l.discordRemoteControlBotTokenLabel(),
                 l.discordRemoteControlBotTokenHelper(), true, &SettingsState::discordBotToken,
                 &SettingsController::updateDiscordBotToken },
               { QStringLiteral("discordUserId"), l.discordRemoteControlUserIdLabel(), l.discordRemoteControlUserIdHelper(),
                 false, &SettingsState::discordUserId, &SettingsController::updateDiscordUserId },
               { QStringLiteral("discordApplicationId"), l.discordRemoteControlApplicationIdLabel(),
                 l.discordRemoteControlApplicationIdHelper(), false, &SettingsState::discordApplicationId,
                 &SettingsController::updateDiscordApplicationId } } };
}

bool chatServiceOn(ChatNotifications::Service service, const SettingsState& s)
{
    switch (service) {
    case ChatNotifications::Service::telegram:
        return s.telegramNotifyEnabled();
    case ChatNotifications::Service::slack:
        return s.slackNotifyEnabled();
    case ChatNotifications::Service::discord:
        break;
    }
    return s.discordNotifyEnabled();
}

// Only stores the new state. The page itself follows in refresh(), once the controller reports the
// change.
void setChatServiceOn(ChatNotifications::Service service, bool on)
{
    switch (service) {
    case ChatNotifications::Service::telegram:
        chatSettings().updateTelegramNotifyEnabled(on);
        return;
    case ChatNotifications::Service::slack:
        chatSettings().updateSlackNotifyEnabled(on);
        return;
    case ChatNotifications::Service::discord:
        chatSettings().updateDiscordNotifyEnabled(on);
        return;
    }
}

// The section's secret values, kept out of every notice.
QStringList chatSecretValues(const SettingsState& s)
{
    // Lists the tokens of all three services, not just those of the section under test, so a
    // message is searched for each of them. The chat, user and application ids are not in the
    // list.
    return { s.telegramToken(), s.slackAppToken(), s.slackBotToken(), s.discordBotToken() };
}

} // namespace

// guideUrl() reads this on each call, but the constructor decides once whether a section gets a
// link, so another value has to be in place before the section is built.
QString ChatNotifications::guideSite = QString::fromUtf8(CIRRODESK_SUPPORT_SITE);

SlackLogoIcon::SlackLogoIcon(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
}

// Draws in the largest square that fits at the top left of rect, so a wide rect keeps its right
// side empty. In a 16 by 16 rect a bar is 10.4 long and 5.12 thick and starts 2.8 from the corner,
// which centres it along its edge. The painter's state is restored for the caller.
void SlackLogoIcon::paint(QPainter& painter, const QRectF& rect)
{
    const qreal w = std::min(rect.width(), rect.height());
    const qreal length = 0.65 * w;
    const qreal thickness = 0.32 * w;
    const qreal along = (w - length) / 2;
    const QPointF o = rect.topLeft();
    const struct {
        QRectF bar;
        QRgb colour;
    } bars[] = {
        { QRectF(o.x() + along, o.y(), length, thickness), 0xFFE01E5A },
        { QRectF(o.x() + along, o.y() + w - thickness, length, thickness), 0xFF2EB67D },
        { QRectF(o.x(), o.y() + along, thickness, length), 0xFF36C5F0 },
        { QRectF(o.x() + w - thickness, o.y() + along, thickness, length), 0xFFECB22E },
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const auto& bar : bars) {
        painter.setBrush(QColor::fromRgba(bar.colour));
        painter.drawRoundedRect(bar.bar, thickness / 2, thickness / 2);
    }
    painter.restore();
}

QIcon SlackLogoIcon::icon(int size)
{
    // Twice the pixels at a device pixel ratio of 2 keep the logo sharp on dense screens: size 16
    // gives 32 by 32 pixels that are still addressed as 16 by 16. The ratio must be set before
    // painting, or the logo would fill just a quarter of the pixmap.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon, as a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size));
    }
    return QIcon(pixmap);
}

void SlackLogoIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

std::optional<QUrl> ChatNotifications::guideUrl(Service service)
{
    QString site = guideSite.trimmed();
    // All trailing slashes go, since guidePath brings its own: a site ending in two slashes is
    // still joined to the path with one. A site of nothing but slashes ends up empty and counts as
    // none.
    while (site.endsWith(u'/'))
        site.chop(1);
    if (site.isEmpty())
        return std::nullopt;
    return QUrl(site + chatSectionTexts(service, textsOf()).guidePath);
}

bool ChatNotifications::canTest(Service service, const SettingsState& s)
{
    switch (service) {
    // The button stays pressable with empty fields so that pressTest() can say what is required.
    // For the other two services it is disabled until their three values are filled in.
    case Service::telegram:
        return true;
    case Service::slack:
        return !s.slackAppToken().isEmpty() && !s.slackBotToken().isEmpty() && !s.slackUserId().isEmpty();
    case Service::discord:
        break;
    }
    return !s.discordBotToken().isEmpty() && !s.discordUserId().isEmpty() && !s.discordApplicationId().isEmpty();
}

ChatNotifications::ChatNotifications(Service service, QWidget* parent)
    : QWidget(parent)
    , _service(service)
{
    // Indexed by the enum's value, so the names must keep the order of Service: telegram is 0,
    // slack 1 and discord 2.
    static const char* const names[] = { "telegramNotificationsPage", "slackNotificationsPage", "discordNotificationsPage" };
    setObjectName(QString::fromLatin1(names[int(service)]));
    const AppLocalizations& l = textsOf(parent);
    const AppTheme& theme = AppTheme::current();
    const ChatSectionTexts texts = chatSectionTexts(service, l);
    const SettingsState& s = chatSettings().state();

    // The callback runs for the user's toggles. refresh() goes through setValue(), which blocks
    // it, so a change that arrives from the settings is not written back.
    _enable = new SettingsCheckRow(texts.enable, texts.description,
                                   chatServiceOn(service, s), [service](bool on) { setChatServiceOn(service, on); },
                                   QStringLiteral("enable"));
    const SettingsCommon::SwitchedBody parts = SettingsCommon::switchedBody(_enable);
    _details = parts.details;
    QVBoxLayout* details = parts.detailsColumn;

    if (guideUrl(service)) {
        auto* guide = new QToolButton(_details);
        guide->setObjectName(QStringLiteral("setupGuide"));
        guide->setAutoRaise(true);
        guide->setCursor(Qt::PointingHandCursor);
        guide->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        guide->setIconSize(QSize(16, 16));
        guide->setIcon(appIcon(AppIcon::link, theme.color(ColorRole::primary), 16));
        guide->setText(texts.guide);
        QFont font = theme.font(TextStyle::bodyMedium);
        font.setItalic(true);
        font.setUnderline(true);
        guide->setFont(font);
        guide->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }")
                                 .arg(colourCss(theme.textColor(ColorRole::primary))));
        connect(guide, &QToolButton::clicked, this, &ChatNotifications::openGuide);
        details->addWidget(guide, 0, Qt::AlignLeft);
        _guide = guide;
    }

    for (const ChatSettingsField& f : texts.fields) {
        // Copied out because texts is local to the constructor while the callback lives as long as
        // the row. Capturing f by reference would leave it dangling.
        auto update = f.update;
        auto* row = new SettingsTextField(f.label, f.hint,
                                          f.secret ? SettingsTextField::Masking::masked : SettingsTextField::Masking::none,
                                          [update](const QString& text) { (chatSettings().*update)(text); }, _details);
        // The name goes on the line edit and not on the row, since field() looks for a QLineEdit.
        row->field()->setObjectName(f.key);
        details->addWidget(row);
    }

    const QIcon testIcon = service == Service::slack ? SlackLogoIcon::icon(16)
                                                     : appIcon(AppIcon::send, theme.color(ColorRole::primary), 16);
    _test = new SettingsTestButton(texts.testLabel, texts.testingLabel, testIcon, _details);
    _test->setObjectName(QStringLiteral("sendTestMessage"));
    details->addWidget(_test, 0, Qt::AlignLeft);
    connect(_test, &QPushButton::clicked, this, &ChatNotifications::pressTest);

    if (!texts.closingHint.isEmpty()) {
        QLabel* hint = SettingsCommon::captionLabel(texts.closingHint, _details);
        hint->setObjectName(QStringLiteral("closingHint"));
        details->addWidget(hint);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // switchedBody() returns the body without a parent. The frame adopts it here, and with it the
    // switch and the details.
    outer->addWidget(new SettingsSectionFrame(parts.body, texts.title, QString(), QString(), this));

    connect(&SettingsController::instance(), &SettingsController::changed, this, &ChatNotifications::refresh);
    // Has to come last, because refresh() uses _enable, _details and _test without checks. It also
    // gives the fields their first contents and hides the details of a service that is off.
    refresh();
}

// Searches the details at any depth, as the line edit sits inside its SettingsTextField row.
QLineEdit* ChatNotifications::field(const QString& key) const
{
    return _details->findChild<QLineEdit*>(key);
}

// Brings the section in line with the stored state, whoever changed it. It answers the
// controller's changed signal, so it must not store anything itself, or the two would call each
// other in turn.
void ChatNotifications::refresh()
{
    const SettingsState& s = chatSettings().state();
    const bool on = chatServiceOn(_service, s);
    _enable->setValue(on);
    _details->setVisible(on);
    for (const ChatSettingsField& f : chatSectionTexts(_service, textsOf(this)).fields) {
        if (QLineEdit* edit = field(f.key))
            syncText(edit, (s.*f.value)());
    }
    // This is how an edit reaches the button: once one of Slack's three values is emptied, the
    // next refresh disables it.
    _test->setCanTest(canTest(_service, s));
}

void ChatNotifications::openGuide()
{
    const std::optional<QUrl> address = guideUrl(_service);
    if (!address)
        return;
    // If the platform cannot open the address, it is shown for six seconds so that the user can
    // still read it.
    if (!Platform::instance().openUrl(*address))
        showTransientNotice(this, address->toString(), 6000);
}

void ChatNotifications::pressTest()
{
    if (_testing)
        return;
    // A copy and not a reference: the fields stay editable during the test, while the coroutine
    // goes on testing and masking the values present at the press.
    const SettingsState settings = chatSettings().state();
    if (_service == Service::telegram
        && (settings.telegramToken().trimmed().isEmpty() || settings.telegramChatId().trimmed().isEmpty())) {
        showSettingsResultNotice(this, textsOf(this).telegramRemoteControlTokenChatIdRequired(), false);
        return;
    }
    if (!canTest(_service, settings))
        return;
    // Both must be set before runTest() is called. A QCoro task starts running at once and may
    // even finish within the call, and setting them afterwards would then leave the button testing
    // for good.
    _testing = true;
    _test->setTesting(true);
    runDetached(runTest(QPointer<ChatNotifications>(this), _service, settings),
                QStringLiteral("Testing a chat service's settings"));
}

// Static, with arguments taken by value, so the coroutine frame owns what it needs after a
// suspension. page turns null when the section is destroyed, and must be checked after the last
// co_await and before any use.
QCoro::Task<void> ChatNotifications::runTest(QPointer<ChatNotifications> page, Service service,
                                                SettingsState settings)
{
    bool success = false;
    bool configurationError = false;
    QString message;
    try {
        switch (service) {
        case Service::telegram: {
            const TelegramSendResult sent = co_await TelegramService::sendTestTelegram(settings);
            success = sent.success;
            // Set for Telegram alone. A failed result with an error gets the configuration prefix,
            // one without gets the send failure prefix, and so does an exception, which leaves
            // this flag false.
            configurationError = sent.error.has_value();
            message = sent.message;
            break;
        }
        case Service::slack: {
            const ChatConnectionTestResult tested = co_await SlackService::testConnection(
                settings.slackAppToken(), settings.slackBotToken(), settings.slackUserId());
            success = tested.success;
            message = tested.message;
            break;
        }
        case Service::discord: {
            // The bot's commands are registered first; how that went is not
            // shown, the message test decides the notice.
            co_await DiscordService::registerCommands(settings.discordApplicationId(), settings.discordBotToken());
            const ChatConnectionTestResult tested
                = co_await DiscordService::testConnection(settings.discordBotToken(), settings.discordUserId());
            success = tested.success;
            message = tested.message;
            break;
        }
        }
    } catch (const std::exception& error) {
        // An exception counts as a failed test with its own text, so the code below still runs and
        // releases the button.
        success = false;
        message = QString::fromUtf8(error.what());
    }
    // The section went away meanwhile: the answer changes nothing.
    if (!page)
        co_return;
    // Reset before the visibility check, since a hidden section must be ready for the next press
    // too. It is just the notice that a hidden section drops.
    page->_testing = false;
    page->_test->setTesting(false);
    if (!page->isVisible())
        co_return;
    const AppLocalizations& l = textsOf(page.data());
    // Done for successes as well, because Slack and Discord show the service's own message in both
    // cases. A Telegram success replaces it with a fixed text.
    message = settingsShownFailure(message, chatSecretValues(settings));
    if (service == Service::telegram) {
        message = success              ? l.telegramRemoteControlTestSuccess()
            : configurationError ? l.telegramRemoteControlConfigurationErrorPrefix() + u' ' + message
                                 : l.telegramRemoteControlSendFailurePrefix() + u' ' + message;
    } else if (message.trimmed().isEmpty()) {
        // A test that returned no message of its own reports its outcome.
        if (service == Service::slack)
            message = success ? l.slackRemoteControlTestSuccess() : l.slackRemoteControlTestFailure();
        else
            message = success ? l.discordRemoteControlTestSuccess() : l.discordRemoteControlTestFailure();
    }
    showSettingsResultNotice(page.data(), message, success);
}

} // namespace cirrodesk
