#pragma once

// A usage collector of the test's own while it lives: the events the code
// queues are read back, none leaves the machine.

#include "usage/usage_data_collector.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>

namespace cirrodesk::test {

class QueuedUsageEvents {
public:
    QueuedUsageEvents()
    {
        UsageDataCollector::Options options = UsageDataCollector::optionsForSite(QStringLiteral("http://127.0.0.1:9"));
        options.installationId = [] { return QStringLiteral("test"); };
        _collector = std::make_unique<UsageDataCollector>(options);
        UsageDataCollector::setInstance(_collector.get());
    }
    ~QueuedUsageEvents() { UsageDataCollector::setInstance(nullptr); }
    QueuedUsageEvents(const QueuedUsageEvents&) = delete;
    QueuedUsageEvents& operator=(const QueuedUsageEvents&) = delete;

    // Each queued event as its name, followed by a blank and its parameters
    // as compact JSON when it has any; oldest first.
    QStringList events() const
    {
        QStringList out;
        for (const QString& record : _collector->queuedRecords()) {
            const auto json = nlohmann::ordered_json::parse(record.toStdString());
            QString event = QString::fromStdString(json["event"].get<std::string>());
            if (json.contains("parameters"))
                event += QLatin1Char(' ') + QString::fromStdString(json["parameters"].dump());
            out.append(event);
        }
        return out;
    }
    // The queued events whose name is name.
    QStringList named(const QString& name) const
    {
        QStringList out;
        for (const QString& event : events())
            if (event == name || event.startsWith(name + QLatin1Char(' ')))
                out.append(event);
        return out;
    }

private:
    std::unique_ptr<UsageDataCollector> _collector;
};

} // namespace cirrodesk::test
