// The e-mail, Telegram, Slack and Discord sections of the settings dialog:
// their fields and the settings behind them, the test buttons against a real
// SMTP server and loopback fakes of the chat services, and the guide links.
#include "ui/settings/settings_chat_pages.h"
#include "ui/settings/settings_email_page.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "notify/discord_service.h"
#include "notify/slack_service.h"
#include "notify/smtp_transport.h"
#include "notify/telegram_service.h"
#include "platform/linux_platform.h"
#include "settings/settings_controller.h"
#include "ui/components/transient_notice.h"
#include "ui/settings/settings_common.h"
#include "ui/settings/settings_dialog.h"
#include "ui/settings/settings_interface_page.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include "support/fake_http_server.h"
#include "support/smtp_test_server.h"
#include "support/temp_environment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

QString npText(const char* text)
{
    return QString::fromUtf8(text);
}

// Records the addresses it is asked to open and answers as told.
class NotificationPagesPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return opens;
    }
    QList<QUrl> opened;
    bool opens = true;
};

class NotificationPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsController::resetForTests();
        settings = &SettingsController::instance(preferences, secure);
        window.resize(900, 1400);
        window.show();
    }
    void TearDown() override
    {
        SettingsController::resetForTests();
    }

    // Types text into a field as a user does: select all, then the keys.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    QStringList noticeTexts() const
    {
        QStringList texts;
        for (TransientNotice* notice : window.findChildren<TransientNotice*>()) {
            if (notice->isVisible())
                texts.append(notice->text());
        }
        return texts;
    }
    // The colour of the last notice: green (success) or red (failure).
    QColor lastNoticeColour() const
    {
        const QList<TransientNotice*> notices = window.findChildren<TransientNotice*>();
        return notices.isEmpty() ? QColor() : notices.last()->palette().color(QPalette::Window);
    }

    TempEnvironment environment;
    Preferences preferences { environment.root() + npText("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    SettingsController* settings = nullptr;
    QWidget window;
};

// ---- e-mail ---------------------------------------------------------------

class EmailPageTest : public NotificationPagesTest {
protected:
    void SetUp() override
    {
        NotificationPagesTest::SetUp();
        previousCaFile = SmtpTransportOptions::caFile;
        settings->updateNotifyJobCompletion(true);
        page = new EmailNotifications(&window);
        page->resize(800, 1200);
        page->show();
    }
    void TearDown() override
    {
        SmtpTransportOptions::caFile = previousCaFile;
        NotificationPagesTest::TearDown();
    }

    void fillComplete(int port)
    {
        settings->updateSmtpHost(npText("127.0.0.1"));
        settings->updateSmtpPort(port);
        settings->updateSmtpUsername(SmtpTestServer::user);
        settings->updateSmtpPassword(SmtpTestServer::password);
        settings->updateSmtpFromAddress(npText("backup@example.org"));
        settings->updateNotificationRecipients({ npText("ops@example.org") });
    }

    // Presses the test button and waits for its notice.
    QString pressTestAndWait()
    {
        page->testButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !page->testButton()->isTesting(); }, 60000));
        const QStringList texts = noticeTexts();
        return texts.isEmpty() ? QString() : texts.last();
    }

    EmailNotifications* page = nullptr;
    QString previousCaFile;
};

TEST_F(EmailPageTest, TheTestButtonNeedsEverySmtpValueAndARecipient)
{
    struct Case {
        const char* missing;
        std::function<void(SettingsController&)> clear;
    };
    const Case cases[] = {
        { "host", [](SettingsController& c) { c.updateSmtpHost(QString()); } },
        { "port", [](SettingsController& c) { c.updateSmtpPort(0); } },
        { "user", [](SettingsController& c) { c.updateSmtpUsername(QString()); } },
        { "password", [](SettingsController& c) { c.updateSmtpPassword(QString()); } },
        { "From address", [](SettingsController& c) { c.updateSmtpFromAddress(QString()); } },
        { "recipients", [](SettingsController& c) { c.updateNotificationRecipients({}); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        fillComplete(2525);
        EXPECT_TRUE(page->testButton()->isEnabled());
        c.clear(*settings);
        EXPECT_FALSE(page->testButton()->isEnabled());
    }
}

TEST_F(EmailPageTest, PortAndThresholdFieldsStoreWholeNumbersWithinTheirLimits)
{
    struct Case {
        const char* typed;
        int storedPort;
        const char* shown;
    };
    const Case cases[] = {
        { "70000", 65535, "65535" },
        { "", 0, "0" },
        { "465", 465, "465" },
        { "99999999999999", 65535, "65535" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(page->portField(), npText(c.typed));
        EXPECT_EQ(settings->state().smtpPort(), c.storedPort);
        EXPECT_EQ(page->portField()->text(), npText(c.shown));
    }
    // Letters never get in.
    typeInto(page->portField(), npText("25a"));
    EXPECT_EQ(page->portField()->text(), npText("25"));

    typeInto(page->thresholdField(), npText("12"));
    EXPECT_EQ(settings->state().notifyOnlyForJobsLargerThan(), 12);
    typeInto(page->thresholdField(), QString());
    EXPECT_EQ(settings->state().notifyOnlyForJobsLargerThan(), 0);
    EXPECT_EQ(page->thresholdField()->text(), npText("0"));
    const int megabytes = page->unitBox()->findText(npText("MB"));
    emit page->unitBox()->activated(megabytes);
    EXPECT_EQ(settings->state().notifyOnlyForJobsUnit(), NotificationSizeUnit::megabytes);
}

TEST_F(EmailPageTest, RecipientsAreAddedOnceTrimmedAndRemovedByTheirChip)
{
    struct Case {
        const char* typed;
        bool byEnter;
        QStringList stored;
        const char* inputAfter;
    };
    const Case cases[] = {
        { "  ops@example.org  ", true, { npText("ops@example.org") }, "" },
        { "ops@example.org", false, { npText("ops@example.org") }, "" },
        { "lead@example.org", false, { npText("ops@example.org"), npText("lead@example.org") }, "" },
        { "", true, { npText("ops@example.org"), npText("lead@example.org") }, "" },
        { "   ", true, { npText("ops@example.org"), npText("lead@example.org") }, "   " },
        // Never split into more recipients here: the sender refuses the one
        // odd address as a whole.
        { "x@example.org, y@example.org", true,
          { npText("ops@example.org"), npText("lead@example.org"), npText("x@example.org, y@example.org") }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        page->recipientInput()->setText(npText(c.typed));
        if (c.byEnter)
            QTest::keyClick(page->recipientInput(), Qt::Key_Return);
        else
            page->addRecipientButton()->click();
        EXPECT_EQ(settings->state().notificationRecipients(), c.stored);
        EXPECT_EQ(page->chipAddresses(), c.stored);
        EXPECT_EQ(page->recipientInput()->text(), npText(c.inputAfter));
    }
    QAbstractButton* remove = page->chipDeleteButton(npText("ops@example.org"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    const QStringList left { npText("lead@example.org"), npText("x@example.org, y@example.org") };
    EXPECT_EQ(settings->state().notificationRecipients(), left);
    EXPECT_EQ(page->chipAddresses(), left);
}

TEST_F(EmailPageTest, FieldsFollowRestoredSettingsButKeepAHalfTypedRecipient)
{
    typeInto(page->hostField(), npText("smtp.example.org"));
    typeInto(page->passwordField(), npText("app-secret"));
    EXPECT_EQ(settings->state().smtpHost(), npText("smtp.example.org"));
    EXPECT_EQ(settings->state().smtpPassword(), npText("app-secret"));
    // The password is masked until the eye shows it.
    EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Password);
    page->passwordEyeButton()->click();
    EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Normal);

    page->recipientInput()->setText(npText("half@exam"));
    settings->restoreAll();
    EXPECT_EQ(page->hostField()->text(), QString());
    EXPECT_EQ(page->portField()->text(), QString::number(settings->state().smtpPort()));
    EXPECT_EQ(page->passwordField()->text(), QString());
    EXPECT_EQ(page->recipientInput()->text(), npText("half@exam"));

    // The restored switch is off, which hides the fields.
    EXPECT_FALSE(page->enableRow()->checkBox()->isChecked());
    EXPECT_FALSE(page->details()->isVisible());

    // Off hides the fields and keeps their values.
    settings->updateSmtpHost(npText("kept.example.org"));
    page->enableRow()->checkBox()->click();
    EXPECT_TRUE(settings->state().notifyJobCompletion());
    EXPECT_TRUE(page->details()->isVisible());
    page->enableRow()->checkBox()->click();
    EXPECT_FALSE(settings->state().notifyJobCompletion());
    EXPECT_FALSE(page->details()->isVisible());
    page->enableRow()->checkBox()->click();
    EXPECT_TRUE(page->details()->isVisible());
    EXPECT_EQ(page->hostField()->text(), npText("kept.example.org"));
}

TEST_F(EmailPageTest, ATestAgainstARealServerSaysItWasSent)
{
    SmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.start(environment.makeDir(npText("smtp")), true, &error)) << error.toStdString();
    SmtpTransportOptions::caFile = server.caFile;
    fillComplete(server.port);
    ASSERT_TRUE(page->testButton()->isEnabled());
    EXPECT_EQ(pressTestAndWait(), npText("Test email sent successfully."));
    EXPECT_EQ(lastNoticeColour(), AppColors::current().success);
    bool delivered = false;
    for (const QJsonObject& event : server.eventsWithin(1000))
        delivered = delivered || event.value(npText("event")).toString() == npText("message");
    EXPECT_TRUE(delivered);
}

TEST_F(EmailPageTest, AServerWithoutStartTlsFailsTheTestOnRed)
{
    SmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.start(environment.makeDir(npText("smtp")), false, &error)) << error.toStdString();
    SmtpTransportOptions::caFile = server.caFile;
    fillComplete(server.port);
    EXPECT_EQ(pressTestAndWait(), npText("Failed to send test email: Aborting because connection is not secure"));
    EXPECT_NE(lastNoticeColour(), AppColors::current().success);
}

// ---- chat services ----------------------------------------------------------

class ChatPagesTest : public NotificationPagesTest {
protected:
    void SetUp() override
    {
        NotificationPagesTest::SetUp();
        ASSERT_TRUE(server.listen());
        saved = { TelegramService::apiBase, SlackService::apiBase, DiscordService::apiBase,
                  ChatNotifications::guideSite };
        TelegramService::apiBase = server.url();
        SlackService::apiBase = server.url() + npText("/api");
        DiscordService::apiBase = server.url() + npText("/api/v10");
        Platform::setInstance(&platform);
    }
    void TearDown() override
    {
        Platform::setInstance(nullptr);
        TelegramService::apiBase = saved[0];
        SlackService::apiBase = saved[1];
        DiscordService::apiBase = saved[2];
        ChatNotifications::guideSite = saved[3];
        NotificationPagesTest::TearDown();
    }

    ChatNotifications* makePage(ChatNotifications::Service service)
    {
        auto* page = new ChatNotifications(service, &window);
        page->resize(800, 700);
        page->show();
        return page;
    }

    static void waitForTestEnd(ChatNotifications* page)
    {
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->isTesting(); }, 30000));
    }

    FakeHttpServer server;
    NotificationPagesPlatform platform;
    QList<QString> saved;
};

TEST_F(ChatPagesTest, TelegramAsksForTokenAndChatIdBeforeAnyRequest)
{
    settings->updateTelegramNotifyEnabled(true);
    ChatNotifications* page = makePage(ChatNotifications::Service::telegram);
    // Enabled with empty fields; the press checks them.
    EXPECT_TRUE(page->testButton()->isEnabled());
    struct Case {
        const char* token;
        const char* chatId;
    };
    for (const Case& c : { Case { "", "" }, Case { "123:abc", "   " }, Case { "  ", "42" } }) {
        SCOPED_TRACE(std::string(c.token) + "/" + c.chatId);
        typeInto(page->field(npText("telegramToken")), npText(c.token));
        typeInto(page->field(npText("telegramChatId")), npText(c.chatId));
        page->testButton()->click();
        EXPECT_FALSE(page->isTesting());
        EXPECT_EQ(noticeTexts().value(noticeTexts().size() - 1), npText("Please enter Token / Chat ID first."));
    }
    QTest::qWait(200); // quiet period: a request would be sent in this time
    EXPECT_TRUE(server.requests().isEmpty());

    // With both values the message goes out and its outcome shows.
    server.route("POST", npText("/bot123:abc/sendMessage"),
                 [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json({ { "ok", true } }); });
    typeInto(page->field(npText("telegramToken")), npText("123:abc"));
    typeInto(page->field(npText("telegramChatId")), npText("42"));
    page->testButton()->click();
    waitForTestEnd(page);
    EXPECT_EQ(noticeTexts().value(noticeTexts().size() - 1), npText("Telegram test message sent successfully"));
    ASSERT_EQ(server.requestsTo(npText("/bot123:abc/sendMessage")).size(), 1);
    EXPECT_EQ(server.requestsTo(npText("/bot123:abc/sendMessage"))[0].json()["chat_id"], "42");
}

TEST_F(ChatPagesTest, SlackNeedsAllThreeValuesAndItsFailureTextHidesTheTokens)
{
    settings->updateSlackNotifyEnabled(true);
    ChatNotifications* page = makePage(ChatNotifications::Service::slack);
    typeInto(page->field(npText("slackAppToken")), npText("xapp-1-secret-app"));
    typeInto(page->field(npText("slackBotToken")), npText("xoxb-secret-bot"));
    EXPECT_FALSE(page->testButton()->isEnabled());
    typeInto(page->field(npText("slackUserId")), npText("U123"));
    EXPECT_TRUE(page->testButton()->isEnabled());
    EXPECT_EQ(settings->state().slackBotToken(), npText("xoxb-secret-bot"));
    for (const char* key : { "slackAppToken", "slackBotToken" })
        EXPECT_EQ(page->field(npText(key))->echoMode(), QLineEdit::Password) << key;
    EXPECT_EQ(page->field(npText("slackUserId"))->echoMode(), QLineEdit::Normal);

    // A service that echoes the token back: the notice never shows it.
    server.route("POST", npText("/api/apps.connections.open"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "ok", true }, { "url", "wss://example.invalid" } });
    });
    server.route("POST", npText("/api/chat.postMessage"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "ok", false }, { "error", "not_allowed for xoxb-secret-bot" } });
    });
    page->testButton()->click();
    EXPECT_TRUE(page->isTesting());
    EXPECT_FALSE(page->testButton()->isEnabled());
    waitForTestEnd(page);
    const QString notice = noticeTexts().value(noticeTexts().size() - 1);
    EXPECT_TRUE(notice.contains(npText("not_allowed"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(npText("xoxb-secret-bot"))) << notice.toStdString();
    EXPECT_EQ(lastNoticeColour(), AppTheme::current().color(ColorRole::error));
}

TEST_F(ChatPagesTest, DiscordRegistersItsCommandsEvenWhenTheMessageFails)
{
    settings->updateDiscordNotifyEnabled(true);
    ChatNotifications* page = makePage(ChatNotifications::Service::discord);
    server.route("PUT", npText("/api/v10/applications/4242/commands"),
                 [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(nlohmann::ordered_json::array()); });
    server.route("GET", npText("/api/v10/users/@me"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "message", "401: Unauthorized" } }, 401);
    });
    typeInto(page->field(npText("discordBotToken")), npText("discord-bot-secret"));
    typeInto(page->field(npText("discordUserId")), npText("123456789012345678"));
    EXPECT_FALSE(page->testButton()->isEnabled());
    typeInto(page->field(npText("discordApplicationId")), npText("4242"));
    ASSERT_TRUE(page->testButton()->isEnabled());
    page->testButton()->click();
    // A second press while the first runs starts nothing.
    page->testButton()->click();
    waitForTestEnd(page);
    ASSERT_EQ(server.requestsTo(npText("/api/v10/applications/4242/commands")).size(), 1);
    EXPECT_EQ(server.requestsTo(npText("/api/v10/applications/4242/commands"))[0].header("authorization"),
              "Bot discord-bot-secret");
    EXPECT_EQ(server.requestsTo(npText("/api/v10/users/@me")).size(), 1);
    const QString notice = noticeTexts().value(noticeTexts().size() - 1);
    EXPECT_FALSE(notice.isEmpty());
    EXPECT_FALSE(notice.contains(npText("discord-bot-secret")));
    EXPECT_EQ(lastNoticeColour(), AppTheme::current().color(ColorRole::error));
}

TEST_F(ChatPagesTest, AnAnswerAfterTheSectionClosedChangesNothingButSwitchingOffStillShowsIt)
{
    settings->updateSlackNotifyEnabled(true);
    settings->updateSlackAppToken(npText("xapp-slow"));
    settings->updateSlackBotToken(npText("xoxb-slow"));
    settings->updateSlackUserId(npText("U1"));
    // The first page's answer is held until that page has closed; later
    // ones come a little late.
    auto held = std::make_shared<std::function<void()>>();
    auto opens = std::make_shared<int>(0);
    server.routeLater("POST", npText("/api/apps.connections.open"),
                      [held, opens](const FakeHttpServer::Request&,
                                    std::function<void(const FakeHttpServer::Response&)> reply) {
                          FakeHttpServer::Response answer = FakeHttpServer::Response::json({ { "ok", true } });
                          if ((*opens)++ == 0) {
                              *held = [reply, answer] { reply(answer); };
                              return;
                          }
                          answer.delayMs = 300;
                          reply(answer);
                      });
    server.route("POST", npText("/api/chat.postMessage"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "ok", true } });
    });

    ChatNotifications* closing = makePage(ChatNotifications::Service::slack);
    closing->testButton()->click();
    ASSERT_TRUE(closing->isTesting());
    ASSERT_TRUE(QTest::qWaitFor([held] { return bool(*held); }, 5000));
    delete closing;
    (*held)();
    QTest::qWait(300); // quiet period: the late answer would show a notice in this time
    EXPECT_TRUE(noticeTexts().isEmpty());

    ChatNotifications* page = makePage(ChatNotifications::Service::slack);
    page->testButton()->click();
    page->enableRow()->checkBox()->click();
    EXPECT_FALSE(page->details()->isVisible());
    EXPECT_EQ(settings->state().slackBotToken(), npText("xoxb-slow"));
    waitForTestEnd(page);
    EXPECT_EQ(noticeTexts().value(noticeTexts().size() - 1), npText("Connection Successful! Check your Slack DM."));
}

TEST_F(ChatPagesTest, GuideLinksOpenTheSitesTutorialOrShowItsAddress)
{
    ChatNotifications::guideSite = QString();
    settings->updateTelegramNotifyEnabled(true);
    settings->updateDiscordNotifyEnabled(true);
    EXPECT_EQ(makePage(ChatNotifications::Service::telegram)->guideLink(), nullptr);

    ChatNotifications::guideSite = npText("https://cirrodesk.example/");
    ChatNotifications* page = makePage(ChatNotifications::Service::discord);
    ASSERT_NE(page->guideLink(), nullptr);
    page->guideLink()->click();
    ASSERT_EQ(platform.opened.size(), 1);
    EXPECT_EQ(platform.opened[0], QUrl(npText("https://cirrodesk.example/support/tutorials/discord-remote-control")));
    EXPECT_TRUE(noticeTexts().isEmpty());

    platform.opens = false;
    page->guideLink()->click();
    EXPECT_EQ(noticeTexts(), QStringList { npText("https://cirrodesk.example/support/tutorials/discord-remote-control") });
}

TEST(SlackLogoIconTest, DrawsFourBarsInSlacksColoursAlongTheEdges)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        SlackLogoIcon::paint(painter, QRectF(0, 0, 16, 16));
    }
    struct Probe {
        int x, y;
        QRgb colour;
    };
    for (const Probe& p : { Probe { 8, 2, 0xFFE01E5A }, Probe { 8, 13, 0xFF2EB67D }, Probe { 2, 8, 0xFF36C5F0 },
                            Probe { 13, 8, 0xFFECB22E } }) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour);
    }
    // The corners and the middle stay empty.
    for (const QPoint& empty : { QPoint(0, 0), QPoint(15, 15), QPoint(8, 8) })
        EXPECT_EQ(qAlpha(image.pixel(empty)), 0) << empty.x() << "," << empty.y();
}

TEST_F(NotificationPagesTest, TheInterfacesTabHoldsItsFiveSectionsInOrder)
{
    SettingsInterfaceTab tab;
    QStringList names;
    for (QWidget* page : tab.pages())
        names.append(page->objectName());
    EXPECT_EQ(names, (QStringList { npText("interfaceSettingsPage"), npText("emailNotificationsPage"),
                                    npText("telegramNotificationsPage"), npText("slackNotificationsPage"),
                                    npText("discordNotificationsPage") }));
}

} // namespace
