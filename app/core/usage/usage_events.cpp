/*
 * Turns moments of the app, such as a finished job, a wizard step or an error, into named JSON
 * records and hands them to UsageDataCollector, which queues them. The two parameter builders take
 * the remote names as an argument instead of asking the collector; their logging counterparts
 * fetch the names and pass the result on. The one state kept here is the error throttle, which is
 * asked before an error record is built.
 */
#include "usage/usage_events.h"

#include "usage/privacy_scrubber.h"
#include "usage/usage_data_collector.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

void logUsageJson(const char* event, nlohmann::ordered_json parameters)
{
    UsageDataCollector::logEvent(QString::fromLatin1(event), parameters);
}

// Gives UTF-8, the encoding nlohmann::json expects of its strings; a null text becomes an empty
// string, not a JSON null.
std::string usageText(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Each space is replaced singly, so two spaces in a row give two underscores.
QString normalizeJobType(const QString& text)
{
    QString out = text.toLower();
    out.replace(u' ', u'_');
    return out;
}

nlohmann::ordered_json syncResultParameters(qint64 bytes, qint64 files, const QString& jobType, const QString& result,
                                            bool scheduled, const SyncResultDetails& details,
                                            const QStringList& remoteNames)
{
    const QString error = details.err ? scrubPii(*details.err, remoteNames) : QString();
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    // An ordered_json keeps its keys in the order they are assigned, so moving these lines changes
    // the layout of the record. An unset detail leaves its key out altogether.
    parameters["job_type"] = usageText(normalizeJobType(jobType));
    if (details.src)
        parameters["src"] = usageText(*details.src);
    if (details.dst)
        parameters["dst"] = usageText(*details.dst);
    parameters["result"] = usageText(result);
    parameters["files"] = files;
    parameters["bytes"] = bytes;
    if (details.elapsedMs)
        parameters["elapsed_ms"] = *details.elapsedMs;
    parameters["scheduled"] = scheduled;
    if (result != QLatin1String("success") && !error.isEmpty())
        parameters["err"] = usageText(error);
    return parameters;
}

void logSyncResult(qint64 bytes, qint64 files, const QString& jobType, const QString& result, bool scheduled,
                   const SyncResultDetails& details)
{
    const QStringList names = UsageDataCollector::instance().knownRemoteNames();
    logUsageJson("sync_result", syncResultParameters(bytes, files, jobType, result, scheduled, details, names));
}

void logWizardStart(const QString& task)
{
    // The doubled braces matter: nlohmann::json makes an object of a list whose elements are all
    // pairs starting with a string, here {"task": ...}.
    logUsageJson("wizard_start", { { "task", usageText(task) } });
}

void logWizardStep(const QString& task, const QString& step)
{
    logUsageJson("wizard_step", { { "task", usageText(task) }, { "step", usageText(step) } });
}

void logWizardDone(const QString& task, const QString& result)
{
    logUsageJson("wizard_done", { { "task", usageText(task) }, { "result", usageText(result) } });
}

void logWizardDemoOpen(const QString& demo)
{
    logUsageJson("wizard_demo_open", { { "demo", usageText(demo) } });
}

void logIcloudConnect(const QString& result)
{
    logUsageJson("icloud_connect", { { "result", usageText(result) } });
}

void logMobilePairingStart()
{
    UsageDataCollector::logEvent(QStringLiteral("mobile_pairing_start"));
}

void logRemoteAuth(const QString& remote, const QString& result, const QString& via)
{
    // All three arguments are texts, so a caller that swaps them still compiles; the record's
    // order differs from the parameters' order.
    logUsageJson("remote_auth", { { "remote", usageText(remote) }, { "via", usageText(via) }, { "result", usageText(result) } });
}

void logRemoteControl(const QString& action, const QString& channel)
{
    logUsageJson("remote_control",
                 { { "channel", usageText(channel) }, { "action", usageText(action) }, { "result", "received" } });
}

nlohmann::ordered_json appErrorParameters(bool fatal, const QString& kind, const QString& message,
                                          const QString& where, const QStringList& remoteNames)
{
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["kind"] = usageText(kind);
    parameters["where"] = usageText(scrubPii(where, remoteNames, false));
    parameters["msg"] = usageText(scrubPii(message, remoteNames));
    parameters["fatal"] = fatal;
    return parameters;
}

void logAppError(bool fatal, const QString& kind, const QString& message, const QString& where)
{
    // Asked first, so a repeated error costs no scrubbing. The message is not part of the key: a
    // second error of the same kind and place is dropped even when its text differs.
    if (!AppErrorThrottle::instance().shouldSend(kind + u'|' + where))
        return;
    const QStringList names = UsageDataCollector::instance().knownRemoteNames();
    logUsageJson("app_error", appErrorParameters(fatal, kind, message, where, names));
}

AppErrorThrottle& AppErrorThrottle::instance()
{
    static AppErrorThrottle throttle;
    return throttle;
}

bool AppErrorThrottle::shouldSend(const QString& key)
{
    // A refused key is not stored, so the set never outgrows the limit and its size equals _sent.
    // With a limit of 2, the keys a, a, b, c give true, false, true, false.
    if (_keys.contains(key) || _sent >= _limit)
        return false;
    _keys.insert(key);
    ++_sent;
    return true;
}

} // namespace cirrodesk
