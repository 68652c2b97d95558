#pragma once

#include "settings/settings_state.h"

#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QLineEdit;
class QPainter;

namespace cirrodesk {

class SettingsCheckRow;
class SettingsTestButton;

// Slack's logo, 16 by 16: four bars with round ends along the edges, one in
// each of Slack's four colours.
class SlackLogoIcon : public QWidget {
    Q_OBJECT
public:
    explicit SlackLogoIcon(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

    static void paint(QPainter& painter, const QRectF& rect);
    static QIcon icon(int size = 16);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One chat service's section (Telegram, Slack and Discord below): the switch
// that turns the service on (its notices and its bot), and while it is on the
// setup guide, the service's fields, a test button and a closing hint. Every
// keystroke stores the field's text; the fields follow the settings when they
// change elsewhere. The tokens stay masked.
class ChatNotifications : public QWidget {
    Q_OBJECT
public:
    enum class Service { telegram, slack, discord };

    explicit ChatNotifications(Service service, QWidget* parent = nullptr);

    // The maker's site (scheme and host) that holds the setup guides; from
    // the build, empty: no guide link.
    static QString guideSite;
    // The guide of service on guideSite; none while the site is empty.
    static std::optional<QUrl> guideUrl(Service service);
    // Whether the fields allow a test press (Telegram: always, its press
    // checks the values).
    static bool canTest(Service service, const SettingsState& settings);

    Service service() const { return _service; }
    SettingsCheckRow* enableRow() const { return _enable; }
    // Everything under the switch; hidden while it is off.
    QWidget* details() const { return _details; }
    // The field of a setting by its key ("slackAppToken", "telegramChatId",
    // ...); null when the section has none.
    QLineEdit* field(const QString& key) const;
    // Null when the build names no guide site.
    QAbstractButton* guideLink() const { return _guide; }
    SettingsTestButton* testButton() const { return _test; }
    bool isTesting() const { return _testing; }

private:
    void refresh();
    void pressTest();
    void openGuide();
    static QCoro::Task<void> runTest(QPointer<ChatNotifications> page, Service service, SettingsState settings);

    Service _service;
    SettingsCheckRow* _enable = nullptr;
    QWidget* _details = nullptr;
    QAbstractButton* _guide = nullptr;
    SettingsTestButton* _test = nullptr;
    bool _testing = false;
};

class TelegramNotifications : public ChatNotifications {
    Q_OBJECT
public:
    explicit TelegramNotifications(QWidget* parent = nullptr) : ChatNotifications(Service::telegram, parent) {}
};

class SlackNotifications : public ChatNotifications {
    Q_OBJECT
public:
    explicit SlackNotifications(QWidget* parent = nullptr) : ChatNotifications(Service::slack, parent) {}
};

class DiscordNotifications : public ChatNotifications {
    Q_OBJECT
public:
    explicit DiscordNotifications(QWidget* parent = nullptr) : ChatNotifications(Service::discord, parent) {}
};

} // namespace cirrodesk
