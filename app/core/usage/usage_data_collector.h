#pragma once

#include "base/single_flight.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

class QTimer;

namespace cirrodesk {

// The usage data of this window process. Events are queued in memory and
// uploaded as one gzip-compressed JSON array to the analytics endpoint every
// hour and once more when the main window quits; the main window also posts a
// small start-up record to the telemetry endpoint. Both addresses are build
// settings (CIRRODESK_USAGE_DATA_SITE): while no analytics address is set,
// nothing is queued and nothing leaves the machine.
//
// Every text of a record passes the secret scrubber and scrubPii (paths under
// home folders, e-mail addresses, remote names) before it is queued. The queue
// is bounded: past its limit the oldest records are dropped. One upload runs
// at a time; a record goes out at most once. Interface thread only.
class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The analytics endpoint (POST, gzip) and the start-up telemetry
        // endpoint (POST, plain JSON); empty: that endpoint is off.
        QUrl analyticsUrl;
        QUrl telemetryUrl;
        std::chrono::milliseconds uploadInterval { std::chrono::hours(1) };
        // A refused upload pauses this times the attempts made so far.
        std::chrono::milliseconds retryPauseUnit { std::chrono::seconds(2) };
        // Time limit of one HTTP request.
        std::chrono::milliseconds requestLimit { std::chrono::seconds(20) };
        int queueLimit = 1000;
        // The installation's identifier; the default keeps a random UUID in
        // the preferences.
        std::function<QString()> installationId;
        // Remote names of the selected connection (for scrubbing) and their
        // backend types in list order (for the start-up record); the
        // composition root installs them.
        std::function<QStringList()> remoteNames;
        std::function<QStringList()> remoteTypes;
    };

    // The endpoints of this build; the other options at their defaults.
    static Options buildOptions();
    // "<site>/analytics" and "<site>/telemetry"; both empty for an empty site.
    static Options optionsForSite(const QString& site);

    explicit UsageDataCollector(Options options, QObject* parent = nullptr);
    ~UsageDataCollector() override;

    // The installed collector (AppServices), else the process-wide one over
    // the build's options, made on first use.
    static UsageDataCollector& instance();
    // Installs a collector owned elsewhere; nullptr brings the process-wide
    // one back.
    static void setInstance(UsageDataCollector* collector);
    // Tests only: drops the process-wide collector.
    static void resetForTests();

    // The one way to record a usage event: event names are lower-case words
    // joined by "_". Without parameters the record has no "parameters" key.
    // Queues at once; never waits for the network, never throws.
    static void logEvent(const QString& event);
    static void logEvent(const QString& event, const nlohmann::ordered_json& parameters);
    // The map's entries in key order; an empty map counts as no parameters.
    static void logEvent(const QString& event, const QVariantMap& parameters);
    // Extension counts as parameters keyed by the extension's id: only
    // extensions of lower-case letters and digits count, others are skipped.
    static void logFileExtensionStats(const QString& event, const QMap<QString, int>& counts);
    static nlohmann::ordered_json extensionStatsParameters(const QMap<QString, int>& counts);

    // This collector's queueing, which the static functions above reach.
    void queueEvent(const QString& event);
    void queueEvent(const QString& event, const nlohmann::ordered_json& parameters);

    // Uploads the queue (nothing when it is empty), with up to 3 attempts;
    // joins an upload in flight. A failure keeps the queue and is silent.
    QCoro::Task<void> sendData();
    // Stops the hourly upload, then uploads what the upload in flight (if
    // any) did not carry. The quit flow bounds it in time.
    QCoro::Task<void> sendDataOnClose();
    // Posts the start-up record once (no retry, any status accepted);
    // throws on a transport failure. Nothing when no endpoint is set.
    QCoro::Task<void> sendStartupEvent();

    bool enabled() const { return !_options.analyticsUrl.isEmpty(); }
    bool uploadTimerActive() const;
    int queuedCount() const { return int(_queue.size()); }
    // The queued records as compact JSON texts, oldest first.
    QStringList queuedRecords() const;
    // The known remote names, read afresh.
    QStringList knownRemoteNames() const;
    QString installationId();

private:
    struct Record {
        quint64 sequence = 0;
        std::string json;
    };

    void append(const QString& event, const nlohmann::ordered_json* parameters);
    static QCoro::Task<void> uploadQueue(QPointer<UsageDataCollector> self);

    Options _options;
    QTimer* _uploadTimer = nullptr;
    std::deque<Record> _queue;
    quint64 _nextSequence = 1;
    QString _installationId;
    SingleFlight<void> _uploads;
};

} // namespace cirrodesk
