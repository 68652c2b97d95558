/*
 * Builds a mount row from the editor's inputs and writes it to the database. createMountConfig
 * fills the columns first and then derives the JSON blocks, with the VFS block read back from
 * columns already in the row. saveMountConfig takes such a row and chooses between updating the
 * edited row, updating a saved row for the same target and inserting a new one. It reports the
 * outcome as a value: standard exceptions raised on the way become a failure with their text.
 */
#include "mounts/mount_config.h"

#include "base/dprint.h"
#include "mounts/mount_form_storage.h"
#include "mounts/mount_options.h"
#include "rc/rclone_values.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace cirrodesk {

namespace {

using json = nlohmann::ordered_json;

// A column's text as a whole decimal number; none for anything else.
std::optional<qint64> mountConfigWholeNumber(const DbField<QString>& field)
{
    if (!field.hasValue())
        return std::nullopt;
    // The pattern admits "-1", the stored form of no limit, but rejects "1.5" and also "+5", which
    // toLongLong alone would take.
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    const QString text = field->trimmed();
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // Digits alone do not guarantee a fit: 9223372036854775808 passes the pattern, fails the
    // conversion and counts as no value.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A column's text as octal permission bits; none for anything else.
std::optional<qint64> mountConfigOctal(const DbField<QString>& field)
{
    return field.hasValue() ? parseOctalPermBits(*field) : std::nullopt;
}

} // namespace

QString mountBlockJson(bool allowOther, const QString& volumeName, bool networkMode, bool allowNonEmpty)
{
    json block = MountOption::buildOptionMap(allowOther, networkMode, volumeName);
    // AllowNonEmpty is not a parameter of buildOptionMap, so it is added to the finished map
    // before the dump.
    block["AllowNonEmpty"] = allowNonEmpty;
    return QString::fromStdString(block.dump());
}

QString vfsBlockJson(const Mount& row, const QString& defaultCacheMode)
{
    const VFSOption defaults;
    // An unset, null or empty mode takes the caller's default, so the block does not carry an
    // empty cache mode from the row.
    const QString mode = row.vfsCacheMode.hasValue() && !row.vfsCacheMode->isEmpty() ? *row.vfsCacheMode : defaultCacheMode;
    // Each value_or replaces only a column that does not read as a number. A stored "0" or "-1"
    // does read and is passed on as it stands.
    const json block = defaults.buildOptionMap(
        mountConfigWholeNumber(row.vfsCacheMaxAge).value_or(defaults.cacheMaxAge),
        mountConfigWholeNumber(row.vfsCacheMaxSize).value_or(defaults.cacheMaxSize), mode,
        mountConfigWholeNumber(row.vfsDirCacheTime).value_or(defaults.dirCacheTime),
        mountConfigOctal(row.vfsDirPerms).value_or(defaults.dirPerms),
        mountConfigOctal(row.vfsFilePerms).value_or(defaults.filePerms), Mount::isOn(row.readOnly));
    return QString::fromStdString(block.dump());
}

Mount createMountConfig(const MountConfigInputs& inputs)
{
    Mount row;
    row.rcloneInfo = inputs.connectionKey;
    row.remoteName = inputs.remoteName;
    row.remotePath = inputs.remotePath;
    row.mountPoint = inputs.mountPoint;
    row.mountCmdType = inputs.mountType;
    row.networkMode = qint64(inputs.networkMode ? 1 : 0);
    row.allowOther = qint64(inputs.allowOther ? 1 : 0);
    // The same condition goes into the mount block below; column and block must change together.
    row.allowNonEmpty = qint64(inputs.windowsHost ? 0 : 1);
    // Must run before the blocks are built: it sets volumeName and the VFS columns they read.
    // Built earlier, the mount block would have an empty volume name and the VFS block only
    // defaults.
    applyFormValuesToMount(inputs.formForSave, row);
    row.cacheDir = inputs.cacheDir.trimmed();
    row.customFlags = inputs.customFlags.trimmed();
    row.mountOptJson = mountBlockJson(inputs.allowOther, row.volumeName.valueOr(QString()), inputs.networkMode,
                                      !inputs.windowsHost);
    row.vfsOptJson = vfsBlockJson(row, inputs.defaultCacheMode);
    row.autoMount = qint64(inputs.autoMount ? 1 : 0);
    row.openFileManagerAfterMount = qint64(inputs.openFileManagerAfterMount ? 1 : 0);
    row.status = Mount::kConfigured;
    // Set to an empty text rather than left unset, because a write sends set fields only.
    row.lastError = QString();
    return row;
}

// The parameters are taken by value because the coroutine suspends at the database calls and may
// resume after the caller's own arguments are gone.
QCoro::Task<MountSaveResult> saveMountConfig(Mount row, std::optional<Mount> loaded,
                                             std::function<bool(const std::optional<QString>&)> belongs,
                                             std::function<void(const QString&)> usageEvent)
{
    MountSaveResult result;
    try {
        if (loaded) {
            // Caught by the handler below, so the caller gets a raised failure with this text; no
            // usage event has been sent and nothing written.
            if (!loaded->id.hasValue())
                throw std::runtime_error("Cannot update mount with null ID.");
            row.id = *loaded->id;
            // Replaces the "configured" that createMountConfig put in the row. Editing a row that
            // is "mounted" therefore keeps it "mounted".
            row.status = loaded->status.hasValue() && !loaded->status->isEmpty() ? *loaded->status : Mount::kConfigured;
            row.lastError = loaded->lastError.valueOr(QString());
            usageEvent(QStringLiteral("click_update_mount_config"));
            co_await Mount::update(row);
            result.rowId = *loaded->id;
            result.saved = true;
            co_return result;
        }
        const QList<Mount> rows = co_await Mount::getAll();
        // belongs decides whether a row is of this connection, so the stored key need not be
        // compared as text. The other three must be equal: "/a" and "/a/" are two different
        // mounts.
        const std::optional<Mount> same = findSavedMount(rows, belongs, row.mountPoint.valueOr(QString()),
                                                         row.remoteName.valueOr(QString()), row.remotePath.valueOr(QString()));
        if (same && same->id.hasValue()) {
            // The saved row stands for the new one and takes its options; what
            // it is (id) and what happened to it (status, error) stay.
            row.id = *same->id;
            row.status = same->status.hasValue() && !same->status->isEmpty() ? *same->status : Mount::kConfigured;
            row.lastError = same->lastError.valueOr(QString());
            // The event follows what the user did, saving a new mount, although the write is an
            // update.
            usageEvent(QStringLiteral("click_save_mount_config"));
            co_await Mount::update(row);
            appLogInfo(QStringLiteral("mount dialog: a saved mount of ") + row.remoteName.valueOr(QString())
                       + QStringLiteral(" at ") + row.mountPoint.valueOr(QString())
                       + QStringLiteral(" already exists; it takes the new options"));
            result.rowId = *same->id;
            result.saved = true;
            co_return result;
        }
        usageEvent(QStringLiteral("click_save_mount_config"));
        const qint64 id = co_await Mount::insert(row);
        // insert reports a database error as -1 instead of throwing, hence a failure kind apart
        // from raised.
        if (id == -1) {
            result.failure = MountSaveFailure::refused;
            co_return result;
        }
        result.insertedId = id;
        result.rowId = id;
        result.saved = true;
    } catch (const std::exception& error) {
        // Starts from a fresh result so that a raised failure carries no row id or saved flag.
        result = MountSaveResult {};
        result.failure = MountSaveFailure::raised;
        result.failureText = QString::fromUtf8(error.what());
    }
    co_return result;
}

} // namespace cirrodesk
