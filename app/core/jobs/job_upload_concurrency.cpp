/*
 * Puts a job's upload concurrency into effect by rewriting its fs texts as connection strings, and
 * works out which concurrency applies to a target when the job sets none. For the request, each fs
 * is resolved to a remote with a chunk upload backend, through one alias if needed, and gets the
 * parameter before its colon; flags that name a rewritten remote follow. For display, the backend
 * table, provider defaults, remote option and global flags are layered into one value per target,
 * which a job value can replace and the multi-thread notes compare with. Both paths depend on the
 * same backend table.
 */
#include "jobs/job_upload_concurrency.h"

#include "base/dprint.h"
#include "base/text.h"
#include "rc/job_perf_settings.h"
#include "rc/rclone_path.h"
#include "rc/remote_list_access.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// The position of the ":" after an fs text's remote name; none for a local
// path (empty, starting with "/" or a drive letter).
std::optional<qsizetype> uploadRemoteColon(const QString& fs)
{
    if (fs.isEmpty() || fs.startsWith(QLatin1Char('/')) || hasWindowsDrivePrefix(fs))
        return std::nullopt;
    // The search skips a leading colon, which marks an on-the-fly backend: ":s3:bucket" gives 3
    // and "s3:bucket" gives 2. A text without a further colon gives -1 and counts as local.
    const qsizetype colon = fs.indexOf(QLatin1Char(':'), fs.startsWith(QLatin1Char(':')) ? 1 : 0);
    if (colon <= 0)
        return std::nullopt;
    return colon;
}

// A remote name an fs text may be rewritten on: no on-the-fly backend, no
// parameters already.
bool uploadPlainRemoteName(const QString& name)
{
    // A comma means the name already carries parameters. Rejecting it keeps a second set from
    // being added, and also keeps out names cut short at a colon inside a parameter value.
    return !name.startsWith(QLatin1Char(':')) && !name.contains(QLatin1Char(','));
}

// The type is matched without regard to case, against lower-case table entries. The pointer leads
// into the static table, so it stays valid and must not be deleted.
const ChunkUploadBackend* chunkUploadBackendOf(const QString& type)
{
    const QString lower = type.toLower();
    if (!chunkUploadRewriteBackends().contains(lower))
        return nullptr;
    for (const ChunkUploadBackend& backend : chunkUploadBackends())
        if (backend.type == lower)
            return &backend;
    return nullptr;
}

QString uploadQuoteValue(const QString& value)
{
    // Only a value with a comma, colon or quote needs quoting, as these would end or split the
    // parameter. Inner double quotes are doubled: a"b becomes "a""b", while 8 stays 8.
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char(':')) && !value.contains(QLatin1Char('"'))
        && !value.contains(QLatin1Char('\'')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<int> uploadParseInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The provider default of "upload_concurrency" for the backend, if any.
std::optional<int> uploadProviderDefault(const QList<Json>& providers, const QString& type)
{
    // A later match overwrites an earlier one, and a default that is not an int leaves the earlier
    // result in place.
    std::optional<int> found;
    for (const Json& provider : providers) {
        if (!provider.is_object())
            continue;
        const auto name = provider.find("Name");
        if (name == provider.end() || !name->is_string()
            || QString::fromStdString(name->get<std::string>()).compare(type, Qt::CaseInsensitive) != 0)
            continue;
        const auto options = provider.find("Options");
        if (options == provider.end() || !options->is_array())
            continue;
        for (const Json& option : *options) {
            if (!option.is_object() || option.value("Name", Json()) != "upload_concurrency")
                continue;
            const auto text = option.find("DefaultStr");
            // DefaultStr wins whenever it is present, even if it then fails to parse. The
            // conditional mixes an lvalue with a temporary, so it yields a copy whose lifetime
            // this reference extends.
            const Json& value = text != option.end() ? *text : option.value("Default", Json());
            if (const std::optional<int> parsed = uploadParseInt(jsonText(value, JsonNull::asEmpty)))
                found = parsed;
        }
    }
    return found;
}

} // namespace

const QList<ChunkUploadBackend>& chunkUploadBackends()
{
    // Each row holds the type, the built-in concurrency and the flag prefix. Types must be lower
    // case or chunkUploadBackendOf will not find them. The prefix can differ from the type:
    // oracleobjectstorage uses "oos".
    static const QList<ChunkUploadBackend> table {
        { QStringLiteral("s3"), 4, QStringLiteral("s3") },
        { QStringLiteral("b2"), 4, QStringLiteral("b2") },
        { QStringLiteral("azureblob"), 16, QStringLiteral("azureblob") },
        { QStringLiteral("oracleobjectstorage"), 10, QStringLiteral("oos") },
        { QStringLiteral("filen"), 16, QStringLiteral("filen") },
        { QStringLiteral("shade"), 4, QStringLiteral("shade") },
        { QStringLiteral("drime"), 4, QStringLiteral("drime") },
    };
    return table;
}

const QStringList& chunkUploadRewriteBackends()
{
    // Built from the table on the first call, so a new row there becomes rewritable without a
    // second edit.
    static const QStringList types = [] {
        QStringList out;
        for (const ChunkUploadBackend& backend : chunkUploadBackends())
            out.append(backend.type);
        return out;
    }();
    return types;
}

QString toString(const BackendUploadConcurrency& concurrency)
{
    return QStringLiteral("BackendUploadConcurrency(") + QString::number(concurrency.count) + QStringLiteral(", --")
        + concurrency.flagName + (concurrency.fromJob ? QStringLiteral(", job field") : QString()) + QLatin1Char(')');
}

size_t qHash(const BackendUploadConcurrency& concurrency, size_t seed)
{
    return qHashMulti(seed, concurrency.count, concurrency.flagName, concurrency.fromJob);
}

QString toString(const MultiThreadStreamsNote& note)
{
    const QString kind = note.kind == MultiThreadStreamsNoteKind::belowBackend ? QStringLiteral("belowBackend")
                                                                                : QStringLiteral("multiThreadOff");
    return QStringLiteral("MultiThreadStreamsNote(") + kind + QStringLiteral(", ") + note.target + QStringLiteral(", ")
        + toString(note.concurrency) + QLatin1Char(')');
}

std::optional<RemoteListInfo> remoteInfoFromRemoteList(const QString& remoteName)
{
    const std::optional<RemoteListEntry> entry = RemoteListAccess::getRemoteItem(remoteName);
    if (!entry)
        return std::nullopt;
    RemoteListInfo info;
    info.remoteType = entry->remoteType;
    // Only an alias has its option read as a target; for other types aliasTarget stays empty.
    if (entry->remoteType.toLower() == QStringLiteral("alias"))
        info.aliasTarget = entry->remoteOption;
    return info;
}

// Finds the remote that really does the chunk uploads. With an alias work pointing to
// s3main:bucket/data, "work:2024" gives remote s3main and fs "s3main:bucket/data/2024". One alias
// step is followed: an alias of an alias, a local target or an unlisted remote gives nullopt, and
// the fs is then left alone.
std::optional<ChunkUploadFs> chunkUploadBackendFs(const QString& fs)
{
    const std::optional<qsizetype> colon = uploadRemoteColon(fs);
    if (!colon)
        return std::nullopt;
    const QString name = fs.left(*colon);
    if (!uploadPlainRemoteName(name))
        return std::nullopt;
    const std::optional<RemoteListInfo> info = remoteInfoFromRemoteList(name);
    if (!info)
        return std::nullopt;
    if (chunkUploadBackendOf(info->remoteType))
        return ChunkUploadFs { name, fs };
    if (info->remoteType.toLower() != QStringLiteral("alias") || !info->aliasTarget)
        return std::nullopt;
    const QString& target = *info->aliasTarget;
    const std::optional<qsizetype> targetColon = uploadRemoteColon(target);
    if (!targetColon)
        return std::nullopt;
    const QString targetName = target.left(*targetColon);
    if (!uploadPlainRemoteName(targetName))
        return std::nullopt;
    const std::optional<RemoteListInfo> targetInfo = remoteInfoFromRemoteList(targetName);
    if (!targetInfo || !chunkUploadBackendOf(targetInfo->remoteType))
        return std::nullopt;
    const QString rest = fs.mid(*colon + 1);
    if (rest.isEmpty())
        return ChunkUploadFs { targetName, target };
    QString joined = QDir::cleanPath(target.mid(*targetColon + 1) + QLatin1Char('/') + rest);
    // cleanPath gives "." when the path collapses, as for "a" joined with "..". The remote's root
    // is written as nothing after the colon.
    if (joined == QStringLiteral("."))
        joined.clear();
    return ChunkUploadFs { targetName, targetName + QLatin1Char(':') + joined };
}

// Inserts the parameters between the remote name and its colon: "s3main:bucket" with
// upload_concurrency 8 becomes "s3main,upload_concurrency=8:bucket". A local path or an empty
// parameter list returns fs unchanged.
QString withConnectionStringParameters(const QString& fs, const QList<std::pair<QString, QString>>& parameters)
{
    const std::optional<qsizetype> colon = uploadRemoteColon(fs);
    if (parameters.isEmpty() || !colon)
        return fs;
    QStringList pairs;
    for (const auto& [key, value] : parameters)
        pairs.append(key + QLatin1Char('=') + uploadQuoteValue(value));
    return fs.left(*colon) + QLatin1Char(',') + pairs.join(QLatin1Char(',')) + fs.mid(*colon);
}

// Works on copies, so the caller's config is untouched. The destination is handled first because
// the source and the flags are decided by which remotes were rewritten. A missing concurrency or
// one below 1 returns the inputs as they came, with no changes and no requestFs.
JobUploadConcurrencyRequest applyJobUploadConcurrency(bool isBisync, std::optional<int> uploadConcurrency,
                                                      const QString& dstFs, const CustomFlagMap& config,
                                                      const QString& srcFs)
{
    JobUploadConcurrencyRequest request { srcFs, dstFs, config, {}, std::nullopt };
    if (!uploadConcurrency || *uploadConcurrency < 1)
        return request;
    const QList<std::pair<QString, QString>> parameters { { QStringLiteral("upload_concurrency"),
                                                            QString::number(*uploadConcurrency) } };
    QStringList rewritten;
    bool dstChanged = false;
    bool srcChanged = false;
    const std::optional<ChunkUploadFs> dst = chunkUploadBackendFs(dstFs);
    if (dst) {
        request.dstFs = withConnectionStringParameters(dst->fs, parameters);
        request.changes.append(QStringLiteral("dstFs=") + request.dstFs);
        rewritten.append(dst->remote);
        dstChanged = true;
    }
    const std::optional<ChunkUploadFs> src = chunkUploadBackendFs(srcFs);
    // Bisync writes to both sides, so its source is rewritten too. In a one-way job the source
    // follows only if it resolves to the destination's remote, so that both sides name that remote
    // with the same parameters; the remote is then already in the rewritten list.
    if (src && (isBisync || (dst && src->remote == dst->remote))) {
        request.srcFs = withConnectionStringParameters(src->fs, parameters);
        request.changes.append(QStringLiteral("srcFs=") + request.srcFs);
        if (isBisync)
            rewritten.append(src->remote);
        srcChanged = true;
    }
    const auto rewrite = [&](const QString& value) -> std::optional<QString> {
        const std::optional<ChunkUploadFs> on = chunkUploadBackendFs(value);
        if (!on || !rewritten.contains(on->remote))
            return std::nullopt;
        return withConnectionStringParameters(on->fs, parameters);
    };
    // These flags also hold fs texts. Only those on a remote rewritten above are changed, to keep
    // the spelling of that remote the same throughout the request.
    for (const char* key : { "backup-dir", "backup-dir1", "backup-dir2", "compare-dest", "copy-dest" }) {
        const QString name = QString::fromLatin1(key);
        const CustomFlag* entry = request.config.find(name);
        if (!entry)
            continue;
        // entry points into request.config, so the edits go to a copy that is stored back only if
        // some text changed. Values of other types, and texts on other remotes, stay in the list
        // as they are.
        CustomFlag updated = *entry;
        QStringList newTexts;
        for (FlagValue& value : updated.values) {
            if (value.type() != FlagValue::Type::Text)
                continue;
            if (const std::optional<QString> text = rewrite(value.toText())) {
                value = FlagValue::text(*text);
                newTexts.append(*text);
            }
        }
        if (newTexts.isEmpty())
            continue;
        request.config.set(updated);
        const QString shown = updated.isList ? QLatin1Char('[') + newTexts.join(QStringLiteral(", ")) + QLatin1Char(']')
                                             : newTexts.first();
        request.changes.append(name + QLatin1Char('=') + shown);
    }
    // Carries only the sides that changed. A flag can change only after a side did, so requestFs
    // is set whenever changes is not empty.
    if (dstChanged || srcChanged) {
        RequestFs fs;
        if (dstChanged)
            fs.dstFs = request.dstFs;
        if (srcChanged)
            fs.srcFs = request.srcFs;
        request.requestFs = fs;
    }
    return request;
}

JobUploadConcurrencyRequest jobUploadConcurrencyRequest(const QString& srcFs, const QString& dstFs,
                                                        std::optional<int> uploadConcurrency,
                                                        const CustomFlagMap& config, bool isBisync)
{
    // dstFs is passed before srcFs here, the reverse of this function's own order. Both are
    // strings, so a swap would still compile.
    JobUploadConcurrencyRequest request = applyJobUploadConcurrency(isBisync, uploadConcurrency, dstFs, config, srcFs);
    // Changes exist only when a concurrency of at least 1 was given, which makes the dereference
    // valid.
    if (!request.changes.isEmpty())
        appLogInfo(QStringLiteral("runJob: upload concurrency ") + QString::number(*uploadConcurrency)
                   + QStringLiteral(" -> ") + request.changes.join(QStringLiteral(", ")));
    return request;
}

// Each later source overrides the one before: table, provider default, the remote's own option,
// then the global flags. For s3 the table gives 4, and a remote option of "8" makes it 8 before
// the global flags are consulted. An option that is not an int is ignored; a backend outside the
// table gives nullopt.
std::optional<BackendUploadConcurrency> backendUploadConcurrency(const QString& globalFlags,
                                                                 const QList<Json>& providers,
                                                                 const std::optional<QString>& remoteOption,
                                                                 const QString& backendType)
{
    const ChunkUploadBackend* backend = chunkUploadBackendOf(backendType);
    if (!backend)
        return std::nullopt;
    int value = backend->concurrency;
    if (const std::optional<int> provider = uploadProviderDefault(providers, backend->type))
        value = *provider;
    if (remoteOption)
        if (const std::optional<int> own = uploadParseInt(*remoteOption))
            value = *own;
    // Stored without the leading dashes, which are added for the lookup and by toString. For
    // oracleobjectstorage this is "oos-upload-concurrency".
    const QString flagName = backend->flagPrefix + QStringLiteral("-upload-concurrency");
    value = effectivePerfValue(globalFlags, QStringLiteral("--") + flagName, value).value;
    return BackendUploadConcurrency { value, flagName, false };
}

UploadTargets uploadTargetsConcurrency(const QString& globalFlags, const QList<Json>& providers,
                                       const QStringList& targets, const RemoteTypeLookup& remoteType,
                                       const RemoteUploadConcurrencyLookup& remoteUploadConcurrency)
{
    UploadTargets out;
    for (const QString& target : targets) {
        if (target.isEmpty())
            continue;
        // A target of unknown type, or without a chunk upload backend, keeps its place in the
        // result with no value; only empty names are dropped.
        const std::optional<QString> type = remoteType(target);
        out.emplace_back(target, type ? backendUploadConcurrency(globalFlags, providers,
                                                                 remoteUploadConcurrency(target), *type)
                                      : std::nullopt);
    }
    return out;
}

// Gives the value of the first target that has one, with the source it came from; later targets
// are not looked at, even if theirs differ.
std::optional<std::pair<UploadConcurrencySource, int>>
uploadConcurrencyFieldDefault(const QString& globalFlags, const QList<Json>& providers, const QStringList& targets,
                              const RemoteTypeLookup& remoteType,
                              const RemoteUploadConcurrencyLookup& remoteUploadConcurrency)
{
    for (const QString& target : targets) {
        if (target.isEmpty())
            continue;
        const std::optional<QString> type = remoteType(target);
        if (!type)
            continue;
        const std::optional<QString> own = remoteUploadConcurrency(target);
        const std::optional<BackendUploadConcurrency> value
            = backendUploadConcurrency(globalFlags, providers, own, *type);
        if (!value)
            continue;
        UploadConcurrencySource source = UploadConcurrencySource::backendDefault;
        // The 0 is only a filler, since just setByGlobalFlags is read. The order mirrors the
        // precedence in backendUploadConcurrency, and a remote option that does not parse counts
        // as the backend default there and here.
        if (effectivePerfValue(globalFlags, QStringLiteral("--") + value->flagName, 0).setByGlobalFlags)
            source = UploadConcurrencySource::globalFlags;
        else if (own && uploadParseInt(*own))
            source = UploadConcurrencySource::remote;
        return std::make_pair(source, value->count);
    }
    return std::nullopt;
}

// Replaces the count only where a target already has a value, keeping the flag name and marking it
// as the job's. A job value below 1 counts as unset, as in applyJobUploadConcurrency.
UploadTargets withJobUploadConcurrency(const UploadTargets& targets, std::optional<int> jobUploadConcurrency)
{
    if (!jobUploadConcurrency || *jobUploadConcurrency < 1)
        return targets;
    UploadTargets out;
    for (const auto& [name, value] : targets)
        out.emplace_back(name, value ? std::optional<BackendUploadConcurrency>(
                                           BackendUploadConcurrency { *jobUploadConcurrency, value->flagName, true })
                                     : std::nullopt);
    return out;
}

QList<MultiThreadStreamsNote> multiThreadStreamsNotes(std::optional<int> multiThreadStreams,
                                                      const UploadTargets& targets)
{
    QList<MultiThreadStreamsNote> notes;
    if (!multiThreadStreams)
        return notes;
    for (const auto& [name, value] : targets) {
        if (!value)
            continue;
        // With 1 stream or fewer, every target that has a value gets the multiThreadOff note.
        // Otherwise an equal count is noted too: 4 streams against a count of 4 gives
        // belowBackend, 8 streams against 4 gives none.
        if (*multiThreadStreams <= 1)
            notes.append({ MultiThreadStreamsNoteKind::multiThreadOff, name, *value });
        else if (value->count >= *multiThreadStreams)
            notes.append({ MultiThreadStreamsNoteKind::belowBackend, name, *value });
    }
    return notes;
}

} // namespace cirrodesk
