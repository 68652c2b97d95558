/*
 * Serves two bot endpoints under the token's path and answers other requests with a 401. A
 * getUpdates request is parked in a queue with its own timer, and it is answered either by the
 * next update pushed or by the timer with an empty result, whichever comes first. Pushed updates
 * stay stored after delivery until a later poll asks for a higher offset, so a client that does
 * not advance its offset gets them again. The handlers capture this, so the object must stay at
 * one address while the server runs.
 */
#pragma once

// The Telegram Bot API on the loopback: getUpdates is a long poll that holds
// until an update at or above the offset exists or its timeout passes, and
// forgets the updates below the offset; sendMessage records the texts.

#include "support/fake_http_server.h"
#include "support/text.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace cirrodesk::test {

class TelegramFake {
public:
    explicit TelegramFake(QString token)
        : _token(std::move(token))
    {
        server.route("POST", s("/bot") + _token + s("/sendMessage"), [this](const FakeHttpServer::Request& request) {
            const nlohmann::ordered_json body = request.json();
            // A missing key is recorded as an empty string, but a value of another JSON type makes
            // value() throw, so chat_id must arrive as a string.
            sent.append(QString::fromStdString(body.value("text", std::string())));
            sentTo.append(QString::fromStdString(body.value("chat_id", std::string())));
            return FakeHttpServer::Response::json({ { "ok", true } });
        });
        // getUpdates goes through the fallback because this handler gets a reply function it can
        // keep and call later; a route handler has to return its response at once.
        server.setFallback([this](const FakeHttpServer::Request& request,
                                  std::function<void(const FakeHttpServer::Response&)> reply) {
            if (request.path == s("/bot") + _token + s("/getUpdates")) {
                poll(request, std::move(reply));
                return;
            }
            reply(FakeHttpServer::Response::json({ { "ok", false }, { "description", "Unauthorized" } }, 401));
        });
    }

    bool listen() { return server.listen(); }
    QString url() const { return server.url(); }

    // A message update; answers the poll that waits, if any.
    void push(const QString& text, qint64 fromId, qint64 chatId, qint64 date = QDateTime::currentSecsSinceEpoch(),
              bool fromBot = false)
    {
        // message_id reads the counter before pushUpdate advances it, so both ids are equal: the
        // first message has message_id 100 and update_id 100.
        const nlohmann::ordered_json message = {
            { "message_id", _nextUpdateId },
            { "from", { { "id", fromId }, { "is_bot", fromBot }, { "first_name", "someone" } } },
            { "chat", { { "id", chatId }, { "type", chatId < 0 ? "group" : "private" } } },
            { "date", date },
            { "text", text.toStdString() },
        };
        pushUpdate("message", message);
    }
    // An update of another kind ("edited_message", say), numbered next.
    void pushUpdate(const char* kind, nlohmann::ordered_json content)
    {
        _updates.push_back({ { "update_id", _nextUpdateId++ }, { kind, std::move(content) } });
        answerWaiting();
    }
    // Gives 99 before the first push, as numbering starts at 100.
    qint64 lastUpdateId() const { return _nextUpdateId - 1; }

    // The offsets the polls asked for, in order.
    QList<qint64> offsets;
    QStringList sent;
    QStringList sentTo;
    FakeHttpServer server;

private:
    struct Waiting {
        qint64 offset;
        std::function<void(const FakeHttpServer::Response&)> reply;
        std::shared_ptr<QTimer> timer;
    };

    void poll(const FakeHttpServer::Request& request, std::function<void(const FakeHttpServer::Response&)> reply)
    {
        // A missing offset or timeout reads as 0: nothing is forgotten then, and the timer fires
        // on the next pass of the event loop.
        const qint64 offset = request.query.queryItemValue(s("offset")).toLongLong();
        const int timeout = request.query.queryItemValue(s("timeout")).toInt();
        offsets.append(offset);
        // Updates below the offset are confirmed: Telegram forgets them.
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const auto& update : _updates)
            if (update["update_id"].get<qint64>() >= offset)
                kept.push_back(update);
        _updates = kept;
        auto timer = std::make_shared<QTimer>();
        _timers.push_back(timer); // never freed inside its own signal
        timer->setSingleShot(true);
        _waiting.append(Waiting { offset, std::move(reply), timer });
        // The lambda holds the raw pointer, since a shared one would let the timer's own
        // connection keep it alive.
        QObject::connect(timer.get(), &QTimer::timeout, [this, raw = timer.get()] { expire(raw); });
        timer->start(timeout * 1000);
        // Runs once the poll is queued, so stored updates are sent without waiting: with 100 and
        // 101 stored, offset 101 drops 100 and returns 101 immediately.
        answerWaiting();
    }

    void expire(QTimer* timer)
    {
        for (qsizetype i = 0; i < _waiting.size(); ++i) {
            if (_waiting[i].timer.get() != timer)
                continue;
            // Taken off the queue before replying, so the same poll cannot be answered twice.
            const Waiting waiting = _waiting.takeAt(i);
            waiting.reply(FakeHttpServer::Response::json({ { "ok", true }, { "result", nlohmann::ordered_json::array() } }));
            return;
        }
    }

    void answerWaiting()
    {
        if (_updates.empty() || _waiting.isEmpty())
            return;
        // One call answers one poll, the oldest; its timer is stopped so that no empty reply
        // follows.
        const Waiting waiting = _waiting.takeFirst();
        waiting.timer->stop();
        nlohmann::ordered_json result = nlohmann::ordered_json::array();
        for (const auto& update : _updates)
            if (update["update_id"].get<qint64>() >= waiting.offset)
                result.push_back(update);
        waiting.reply(FakeHttpServer::Response::json({ { "ok", true }, { "result", result } }));
    }

    QString _token;
    qint64 _nextUpdateId = 100;
    nlohmann::ordered_json _updates = nlohmann::ordered_json::array();
    QList<Waiting> _waiting;
    std::vector<std::shared_ptr<QTimer>> _timers;
};

} // namespace cirrodesk::test
