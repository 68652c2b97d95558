/*
 * Saves, lists and discards snapshots of remotes, and computes the steps that bring the remotes
 * back. Each snapshot has two halves tied together by a secret key: the remotes go to the secret
 * store, while a small JSON file holds the time, the source and that key. Saving writes the secret
 * first, then the file, then prunes what the listing shows beyond the limit. For a restore, the
 * remotes read back from a point are compared with the current configuration, and null in a
 * snapshot means that the remote did not exist.
 */
#include "rclone_config/config_restore_points.h"
#include "base/json_parse.h"
#include "base/json_read.h"

#include "base/dprint.h"
#include "base/secure_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

const QString kKeyPrefix = QStringLiteral("remoteRestorePoint.");
const QString kFilePrefix = QStringLiteral("restore_");

// Rounds toward negative infinity, where C++ division rounds toward zero. For -1 and 1000 the
// plain quotient is 0, and the remainder of differing sign takes it to -1, so times before 1970
// land in the right millisecond.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// "yyyy-MM-ddTHH:mm:ss.zzz" and three more digits when there are microseconds.
QString isoWithFraction(const QDateTime& at, qint64 utcMicroseconds)
{
    // Always 0 to 999, also for negative times: 1234567 gives 567, and -1 gives -1 + 1000 = 999.
    const qint64 micro = utcMicroseconds - floorDiv(utcMicroseconds, 1000) * 1000;
    QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micro != 0)
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text;
}

QDateTime fromMicroseconds(qint64 utcMicroseconds, Qt::TimeSpec spec)
{
    // QDateTime holds milliseconds only, so the last three digits are dropped here; callers that
    // need them keep the microsecond count beside it.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(utcMicroseconds, 1000), spec);
}

} // namespace

StateError::StateError(const QString& message)
    : std::runtime_error((QStringLiteral("Bad state: ") + message).toStdString())
    , _message(message)
{
}

Hook<SecureSharedPreferences*()> SecureStorageRestorePointSecrets::processStore {
    "SecureStorageRestorePointSecrets::processStore", realDefault, []() -> SecureSharedPreferences* {
        // A store that cannot be set up becomes null here, which store() turns into the StateError
        // its callers expect.
        try {
            return &SecureSharedPreferences::instance();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

SecureStorageRestorePointSecrets::SecureStorageRestorePointSecrets(SecureSharedPreferences* store)
    : _store(store)
{
}

SecureSharedPreferences& SecureStorageRestorePointSecrets::store() const
{
    // A store given at construction wins. Otherwise the hook is asked on every call, so nothing is
    // cached and a store that becomes available later is picked up.
    SecureSharedPreferences* store = _store ? _store : processStore();
    if (!store)
        throw StateError(QStringLiteral("secure storage is not ready"));
    return *store;
}

std::optional<QString> SecureStorageRestorePointSecrets::read(const QString& key) { return store().getString(key); }

bool SecureStorageRestorePointSecrets::write(const QString& key, const QString& value)
{
    return store().setString(key, value);
}

bool SecureStorageRestorePointSecrets::remove(const QString& key) { return store().remove(key); }

json ConfigRestorePoint::readRemotes() const
{
    // A point without a secret store is treated like one whose entry is gone.
    const std::optional<QString> stored = secrets ? secrets->read(secretKey) : std::nullopt;
    if (!stored)
        throw StateError(QStringLiteral("restore point data for ") + source + QStringLiteral(" is missing"));
    const json decoded = json(readOutsideJsonOrDiscarded(*stored, kStoredJsonLimits));
    if (!decoded.is_object())
        throw StateError(QStringLiteral("restore point data for ") + source + QStringLiteral(" is unreadable"));
    json remotes = json::object();
    // Reduces every value to the two forms planRestore tells apart: an options object, or null for
    // a remote that did not exist.
    for (auto it = decoded.begin(); it != decoded.end(); ++it)
        remotes[it.key()] = it.value().is_object() ? it.value() : json(nullptr);
    return remotes;
}

void ConfigRestorePoint::discard() const
{
    // A refused removal and a thrown one are both only logged, so the file below is removed either
    // way and pruning goes on to the next point.
    try {
        if (!secrets || !secrets->remove(secretKey))
            appLogWarning(QStringLiteral("restore point ") + secretKey + QStringLiteral(": could not remove its data"));
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("restore point ") + secretKey + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (QFileInfo::exists(filePath))
        QFile::remove(filePath);
}

ConfigRestorePoints::ConfigRestorePoints(std::shared_ptr<RestorePointSecrets> secrets, QString folder, int keep)
    : _secrets(std::move(secrets))
    , _folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , _keep(keep)
{
}

QString ConfigRestorePoints::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/remote_restore_points");
}

QString ConfigRestorePoints::stampFor(qint64 utcMicroseconds)
{
    // Built from UTC so that a change of the local offset cannot repeat or reorder stamps; the
    // colons are replaced because Windows does not allow them in file names.
    QString text = isoWithFraction(fromMicroseconds(utcMicroseconds, Qt::UTC), utcMicroseconds) + u'Z';
    text.replace(u':', u'-');
    text.replace(u'.', u'-');
    return text;
}

QString ConfigRestorePoints::createdAtText(qint64 utcMicroseconds)
{
    const QDateTime local = fromMicroseconds(utcMicroseconds, Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the parts come from the absolute value: -12600 seconds
    // gives 210 minutes and the text "-03:30".
    const int minutes = std::abs(offset) / 60;
    return isoWithFraction(local, utcMicroseconds) + (offset < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> ConfigRestorePoints::parseCreatedAt(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    // Seconds, fraction and zone are optional, and a blank may stand for the "T". A group that
    // took no part is captured as empty text, so missing seconds become 0 below.
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    const QTime time(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Pads or cuts the fraction to exactly six digits, which makes it a microsecond count: "25"
    // becomes "250000", and digits seven to nine are dropped.
    const QString fraction = (match.captured(5) + QStringLiteral("000000")).left(6);
    const QString zone = match.captured(6);
    QDateTime at;
    if (zone.isEmpty()) {
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        // Without the colon "+05:30" and "+0530" read alike: hours 05, minutes 30, so 19800
        // seconds. "+05" has three characters and gets 0 minutes.
        const QString digits = QString(zone).remove(u':');
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        const int seconds = (hours * 60 + minutes) * 60 * (zone.startsWith(u'-') ? -1 : 1);
        at = QDateTime(date, time, QTimeZone(seconds));
    }
    if (!at.isValid())
        return std::nullopt;
    // The date and time hold whole seconds, so the fraction is simply added. This holds before
    // 1970 too: 23:59:59.5 UTC on 1969-12-31 is -1000000 + 500000 = -500000.
    return at.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
}

ConfigRestorePoint ConfigRestorePoints::save(const json& remotesBefore, const QString& source) const
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch());
    qint64 us = since.count();
    if (!QDir().mkpath(_folder))
        throw std::runtime_error(("could not create " + _folder).toStdString());

    // Two points never share a stamp: a later one moves on by a microsecond.
    QString stamp;
    QString key;
    QString path;
    for (;;) {
        stamp = stampFor(us);
        key = kKeyPrefix + stamp;
        path = _folder + u'/' + kFilePrefix + stamp + QStringLiteral(".json");
        // Both halves must be free, since a leftover file or a leftover secret under this stamp
        // would otherwise be overwritten. With a store that is not ready, the read throws here,
        // before any data is written.
        if (!QFileInfo::exists(path) && !(_secrets && _secrets->read(key).has_value()))
            break;
        ++us;
    }

    const json remotes = remotesBefore.is_object() ? remotesBefore : json::object();
    // The secret goes first, so a file is only written once its remotes are confirmed as stored.
    if (!_secrets || !_secrets->write(key, QString::fromStdString(remotes.dump())))
        throw StateError(QStringLiteral("could not store the restore point"));

    json file = json::object();
    file["createdAt"] = createdAtText(us).toStdString();
    file["source"] = source.toStdString();
    file["secretKey"] = key.toStdString();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half-written point for list() to find.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::fromStdString(file.dump(2))) < 0 || !out.commit()) {
        const QString error = out.errorString();
        // Takes the secret back, because without a file no listing would ever lead to it again.
        _secrets->remove(key);
        throw std::runtime_error(("could not write " + path + ": " + error).toStdString());
    }

    ConfigRestorePoint point;
    point.filePath = path;
    point.createdAtUs = us;
    point.createdAt = fromMicroseconds(us, Qt::LocalTime);
    point.source = source;
    point.secretKey = key;
    point.secrets = _secrets;

    // The new file is already committed, so it counts toward the limit. The list runs newest
    // first: with a limit of 10 and 11 points, only index 10, the oldest, is discarded.
    const QList<ConfigRestorePoint> all = list();
    for (qsizetype i = _keep; i < all.size(); ++i)
        all.at(i).discard();
    return point;
}

QList<ConfigRestorePoint> ConfigRestorePoints::list() const
{
    QList<ConfigRestorePoint> points;
    const QDir dir(_folder);
    if (!dir.exists())
        return points;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(kFilePrefix))
            continue;
        const QString path = entry.absoluteFilePath();
        // The try block covers one file, so a broken one is logged and the rest are still listed.
        // Points left out here are not seen by the pruning in save() either.
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            // Reads one byte past the limit, so an oversized file still shows as oversized instead
            // of being cut to a length that passes.
            const json decoded = json(readOutsideJsonOrThrow(file.read(qint64(kStoredJsonLimits.maxBytes) + 1), "a restore point", kStoredJsonLimits));
            if (!decoded.is_object())
                throw std::runtime_error("not a JSON object");
            const auto secretKey = decoded.find("secretKey");
            // A file without a secret key has no remotes to restore and is passed over without a
            // log entry, unlike the defects below.
            if (secretKey == decoded.end() || secretKey->is_null())
                continue;
            if (!secretKey->is_string())
                throw std::runtime_error("secretKey is not text");
            const auto createdAt = decoded.find("createdAt");
            if (createdAt == decoded.end() || !createdAt->is_string())
                throw std::runtime_error("createdAt is not text");
            const std::optional<qint64> us = parseCreatedAt(QString::fromStdString(createdAt->get<std::string>()));
            if (!us)
                throw std::runtime_error("createdAt is no ISO 8601 time: " + createdAt->get<std::string>());
            const auto source = decoded.find("source");
            if (source != decoded.end() && !source->is_null() && !source->is_string())
                throw std::runtime_error("source is not text");

            ConfigRestorePoint point;
            point.filePath = path;
            point.createdAtUs = *us;
            point.createdAt = fromMicroseconds(*us, Qt::LocalTime);
            point.source = jsonread::lenient::text(decoded, "source").value_or(QString());
            point.secretKey = QString::fromStdString(secretKey->get<std::string>());
            point.secrets = _secrets;
            points.append(point);
        } catch (const std::exception& e) {
            appLogWarning(QStringLiteral("restore point ") + path + QStringLiteral(" unreadable: ")
                          + QString::fromUtf8(e.what()));
        }
    }
    std::sort(points.begin(), points.end(), [](const ConfigRestorePoint& a, const ConfigRestorePoint& b) {
        if (a.createdAtUs != b.createdAtUs)
            return a.createdAtUs > b.createdAtUs;
        // std::sort does not keep the order of equal elements, so the key settles ties and the
        // order stays the same from call to call.
        return a.secretKey > b.secretKey;
    });
    return points;
}

json touchedBefore(const QList<ConfigOp>& plan, const RemoteConfiguration& current)
{
    json before = json::object();
    for (const ConfigOp& step : plan) {
        const std::string name = step.name.toStdString();
        // The lookup is made only on an object, so a configuration of another type gives null for
        // every step. A name that occurs in several steps ends up as one key with the same value.
        const auto it = current.is_object() ? current.find(name) : current.end();
        if (current.is_object() && it != current.end() && it->is_object())
            before[name] = *it;
        else
            before[name] = nullptr;
    }
    return before;
}

QList<ConfigOp> planRestore(const json& saved, const RemoteConfiguration& current)
{
    QList<ConfigOp> plan;
    if (!saved.is_object())
        return plan;
    QStringList names;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        names.append(QString::fromStdString(it.key()));
    // Sorting makes the plan depend on the names alone, not on the key order of the saved JSON.
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        const std::string key = name.toStdString();
        const json& was = saved.at(key);
        const auto now = current.is_object() ? current.find(key) : current.end();
        const bool hadIt = was.is_object();
        const bool hasIt = current.is_object() && now != current.end() && now->is_object();
        // Four cases: gone since then is created, changed is replaced, new since then is removed,
        // and unchanged or absent both times needs no step. With a saved as options and b as null,
        // and both now present with a changed, the plan is remove a, create a, remove b.
        if (hadIt && !hasIt) {
            plan.append(ConfigOp::create(name, was));
        } else if (hadIt && hasIt) {
            const ConfigOp wanted = ConfigOp::create(name, was);
            // Both sides are wrapped as create steps, so they are compared by the equality of
            // ConfigOp rather than as raw JSON.
            if (!(wanted == ConfigOp::create(name, *now))) {
                // The removal must come before the create step, which otherwise would meet the old
                // remote of that name and then be undone by the removal.
                plan.append(ConfigOp::remove(name));
                plan.append(wanted);
            }
        } else if (!hadIt && hasIt) {
            plan.append(ConfigOp::remove(name));
        }
    }
    return plan;
}

} // namespace cirrodesk
