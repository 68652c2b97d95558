#pragma once

// Per-job upload concurrency of backends that upload large files in parallel
// parts (chunk-upload backends). rclone takes it as a connection-string
// parameter of the fs text, so a run rewrites the fs texts of such remotes;
// the job editor shows where each target's value comes from and notes on the
// multi-thread-streams field.

#include "jobs/job_flag_notes.h"
#include "rc/local_backend_flags.h"
#include "rc/rclone_flags.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace cirrodesk {

// One chunk-upload backend: its built-in upload concurrency and flag prefix.
struct ChunkUploadBackend {
    QString type;
    int concurrency = 0;
    QString flagPrefix;
};
// s3, b2, azureblob, oracleobjectstorage, filen, shade, drime.
const QList<ChunkUploadBackend>& chunkUploadBackends();
// The types whose fs texts a run rewrites.
const QStringList& chunkUploadRewriteBackends();

// "BackendUploadConcurrency(8, --s3-upload-concurrency[, job field])"
QString toString(const BackendUploadConcurrency& concurrency);
size_t qHash(const BackendUploadConcurrency& concurrency, size_t seed = 0);
// "MultiThreadStreamsNote(belowBackend, target, BackendUploadConcurrency(...))"
QString toString(const MultiThreadStreamsNote& note);

enum class UploadConcurrencySource { globalFlags, remote, backendDefault };

// A remote of the loaded list: its type and, for an alias, its target.
struct RemoteListInfo {
    std::optional<QString> aliasTarget;
    QString remoteType;
};
// None when the remote is not in the loaded remote list.
std::optional<RemoteListInfo> remoteInfoFromRemoteList(const QString& remoteName);

// The chunk-upload remote an fs text lies on (following one alias) and the fs
// text on that remote.
struct ChunkUploadFs {
    QString remote;
    QString fs;
    friend bool operator==(const ChunkUploadFs&, const ChunkUploadFs&) = default;
};
std::optional<ChunkUploadFs> chunkUploadBackendFs(const QString& fs);

// The fs text with connection-string parameters after the remote name
// ("media:photos" + upload_concurrency=8 -> "media,upload_concurrency=8:photos").
QString withConnectionStringParameters(const QString& fs, const QList<std::pair<QString, QString>>& parameters);

struct JobUploadConcurrencyRequest {
    QString srcFs;
    QString dstFs;
    CustomFlagMap config;
    QStringList changes; // "name=new value" per rewrite
    std::optional<RequestFs> requestFs;
};

// Rewrites the fs texts (and the backup-dir, compare-dest and copy-dest
// entries) on chunk-upload remotes with the job's upload concurrency. The
// source is rewritten for a bisync, or when it lies on the destination's
// chunk-upload remote.
JobUploadConcurrencyRequest applyJobUploadConcurrency(bool isBisync, std::optional<int> uploadConcurrency,
                                                      const QString& dstFs, const CustomFlagMap& config,
                                                      const QString& srcFs);
// The same, logging the changes.
JobUploadConcurrencyRequest jobUploadConcurrencyRequest(const QString& srcFs, const QString& dstFs,
                                                        std::optional<int> uploadConcurrency,
                                                        const CustomFlagMap& config, bool isBisync);

// A chunk-upload backend's effective upload concurrency: the global flags over
// the remote's own option over rclone's provider default over the table's.
// providers: the entries of config/providers; remoteOption: the remote's
// "upload_concurrency" option text.
std::optional<BackendUploadConcurrency> backendUploadConcurrency(const QString& globalFlags,
                                                                 const QList<nlohmann::ordered_json>& providers,
                                                                 const std::optional<QString>& remoteOption,
                                                                 const QString& backendType);

using RemoteTypeLookup = std::function<std::optional<QString>(const QString& remote)>;
using RemoteUploadConcurrencyLookup = std::function<std::optional<QString>(const QString& remote)>;
using UploadTargets = std::vector<std::pair<QString, std::optional<BackendUploadConcurrency>>>;

// Each non-empty target in order with its value (none for other backends).
UploadTargets uploadTargetsConcurrency(const QString& globalFlags, const QList<nlohmann::ordered_json>& providers,
                                       const QStringList& targets, const RemoteTypeLookup& remoteType,
                                       const RemoteUploadConcurrencyLookup& remoteUploadConcurrency);

// Where the first chunk-upload target's value comes from, and the value.
std::optional<std::pair<UploadConcurrencySource, int>>
uploadConcurrencyFieldDefault(const QString& globalFlags, const QList<nlohmann::ordered_json>& providers,
                              const QStringList& targets, const RemoteTypeLookup& remoteType,
                              const RemoteUploadConcurrencyLookup& remoteUploadConcurrency);

// The targets with the job's own value (1 or more) in place of each present one.
UploadTargets withJobUploadConcurrency(const UploadTargets& targets, std::optional<int> jobUploadConcurrency);

// Notes for the multi-thread-streams field; none without a field value.
QList<MultiThreadStreamsNote> multiThreadStreamsNotes(std::optional<int> multiThreadStreams,
                                                      const UploadTargets& targets);

} // namespace cirrodesk
