#pragma once

#include "base/hook.h"
#include "web_server/web_exchange.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>

namespace cirrodesk {

struct Job;
class WebRouter;

// The job database over HTTP, below /api/db/: the saved jobs (list, read,
// create, change, delete, start), their run history, the stored transfer
// runs and their transferred files. A job body may name only the job's own
// columns, each with a value of its type; configurations whose custom flags
// would run a program are refused, and so is a row (as a change leaves it)
// whose source or destination names an on-the-fly backend or gives a remote
// options of its own (400 naming the column). A failing database answers a fixed text
// (the details go to the log). Long lists are written off the interface
// thread. Every change of a job rebuilds the schedules before the answer.
class DbRoutes {
public:
    static void addRoutes(WebRouter& router);

    // A request body as a JSON object; throws WebRequestRefused (400) for
    // one that is no JSON object.
    static nlohmann::ordered_json bodyObject(const QByteArray& body);
    // A job from a request body: the members that name a column, each null or
    // of the column's type (an integer for id and type, text otherwise);
    // other members are ignored. Throws WebRequestRefused (400) on a value of
    // the wrong type or a refused custom flag.
    static Job jobFromBody(const nlohmann::ordered_json& body);

    // The scheduler's rebuild of every task.
    static QCoro::Task<void> defaultReschedule();
    // Rebuilds the schedules after a job was written. Replaceable in tests.
    static inline Hook<QCoro::Task<void>()> rescheduleAfterJobWrite { "DbRoutes::rescheduleAfterJobWrite", realDefault, &defaultReschedule };
};

// A request that the routes refuse with a status and a fixed text.
class WebRequestRefused : public std::runtime_error {
public:
    WebRequestRefused(int status, const QString& text)
        : std::runtime_error(text.toStdString())
        , _status(status)
    {
    }
    int status() const { return _status; }

private:
    int _status;
};

} // namespace cirrodesk
