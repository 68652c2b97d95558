#pragma once

#include "base/observable.h"

#include <QWidget>

class QColor;
class QHBoxLayout;
class QLabel;
class QPainter;

namespace cirrodesk {

enum class ChatBot { slack, discord, telegram };

// Whether a chat bot is connected now; the bot services publish it.
Observable<bool>& chatBotConnected(ChatBot bot);

// Paints a status bar badge's background: a pill of the fill colour over the
// whole widget, drawn with antialiasing.
void paintStatusBarBadge(QPainter& painter, const QWidget& badge, const QColor& fill);

// A small chip with a bot's name: a check mark in highlighted colours while
// the bot is connected, a sync-problem mark in neutral colours otherwise.
class ChatBotBadge : public QWidget {
    Q_OBJECT
public:
    explicit ChatBotBadge(ChatBot bot, QWidget* parent = nullptr);
    ChatBot bot() const { return _bot; }
    bool isConnected() const;
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatBot _bot;
};

// The line at the foot of the page: "Cirrodesk <version>", the web-server
// badge, the chat-bot badges of the enabled bots and, in the main view, the
// selected connection on the right.
class MainPageStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit MainPageStatusBar(QWidget* parent = nullptr);

    // The main view shows the connection and all three bots; the
    // no-connection view neither the connection nor the Discord badge.
    void setMainView(bool mainView);
    void refresh();

    QString versionText() const;
    QString connectionText() const;
    bool connectionShown() const;
    // The bots whose badge is shown, in order.
    QList<ChatBot> shownBadges() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    bool _mainView = true;
    QLabel* _version = nullptr;
    QList<ChatBotBadge*> _badges;
    QLabel* _connection = nullptr;
};

} // namespace cirrodesk
