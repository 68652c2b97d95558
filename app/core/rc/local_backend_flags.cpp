/*
 * Takes flags that are options of rclone's local backend out of a request's flags and writes them
 * into its local file system strings, in the form ":local,name=value:path".
 * localBackendFlagsForRequest picks the file systems that really apply, lets
 * applyLocalBackendFlags split the flags and rewrite the local sides, and logs the outcome. A
 * request without such flags comes back as it was.
 */
#include "rc/local_backend_flags.h"

#include "base/dprint.h"
#include "rc/rclone_path.h"

namespace cirrodesk {

namespace {

const QLatin1String kLocalColon(":local:");
const QLatin1String kLocalComma(":local,");

// Sets an option by name, in place if it is there already: each name occurs once, the last value
// wins and the first position is kept.
void putOption(LocalBackendOptions& options, const QString& name, const QString& value)
{
    for (auto& option : options) {
        if (option.first == name) {
            option.second = value;
            return;
        }
    }
    options.append({ name, value });
}

} // namespace

std::optional<QString> localBackendOptionForFlag(const QString& flag)
{
    // Only these exact names count, without leading dashes; "copy-links" becomes "copy_links", the
    // spelling of the option.
    if (flag == QLatin1String("copy-links") || flag == QLatin1String("skip-links")
        || flag == QLatin1String("one-file-system") || flag == QLatin1String("skip-specials")) {
        QString option = flag;
        return option.replace(QLatin1Char('-'), QLatin1Char('_'));
    }
    return std::nullopt;
}

bool isLocalBackendFs(const QString& fs, bool isWindows)
{
    // A leading "/" counts as local on every platform, while two backslashes or a drive prefix
    // count only on Windows.
    if (fs.startsWith(kLocalColon) || fs.startsWith(kLocalComma) || fs.startsWith(QLatin1Char('/')))
        return true;
    return isWindows && (fs.startsWith(QLatin1String("\\\\")) || hasWindowsDrivePrefix(fs));
}

// Expects a file system that isLocalBackendFs accepts: whatever has neither prefix is taken as a
// plain path as a whole.
QString withLocalOptions(const QString& fs, const LocalBackendOptions& options)
{
    if (options.isEmpty())
        return fs;
    LocalBackendOptions merged;
    QString path;
    if (fs.startsWith(kLocalColon)) {
        path = fs.mid(kLocalColon.size());
    } else if (fs.startsWith(kLocalComma)) {
        const QString rest = fs.mid(kLocalComma.size());
        // The first colon ends the options. Without one, everything is read as options and the
        // path is empty.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        const QString existing = colon >= 0 ? rest.left(colon) : rest;
        path = colon >= 0 ? rest.mid(colon + 1) : QString();
        for (const QString& part : existing.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            if (equals >= 0)
                putOption(merged, part.left(equals), part.mid(equals + 1));
            else
                putOption(merged, part, QStringLiteral("true"));
        }
    } else {
        path = fs;
    }
    // Added after the existing options, so the request's flags win:
    // ":local,copy_links=false:/data" with copy_links=true and skip_links=true becomes
    // ":local,copy_links=true,skip_links=true:/data".
    for (const auto& [name, value] : options)
        putOption(merged, name, value);

    QStringList parts;
    for (const auto& [name, value] : merged)
        parts.append(name + QLatin1Char('=') + value);
    return kLocalComma + parts.join(QLatin1Char(',')) + QLatin1Char(':') + path;
}

QString localBackendOptionValue(const CustomFlag& flag)
{
    // A flag without a value, or with only blanks, means "true", like a switch on a command line.
    const auto value = flag.lastValue();
    if (!value)
        return QStringLiteral("true");
    if (value->isBoolean())
        return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    const QString text = value->toText().trimmed();
    return text.isEmpty() ? QStringLiteral("true") : text;
}

LocalBackendFlagsResult applyLocalBackendFlags(const QString& srcFs, const QString& dstFs,
                                               const std::optional<CustomFlagMap>& flags, bool isWindows)
{
    // Starts as the unchanged request, so both early returns hand back the file systems and flags
    // as they came.
    LocalBackendFlagsResult result { false, dstFs, flags.value_or(CustomFlagMap()), {}, srcFs };
    if (!flags)
        return result;

    LocalBackendOptions options;
    CustomFlagMap rest;
    for (const CustomFlag& flag : *flags) {
        if (const auto option = localBackendOptionForFlag(flag.name)) {
            const QString value = localBackendOptionValue(flag);
            options.append({ *option, value });
            result.optionWords.append(*option + QLatin1Char('=') + value);
        } else {
            rest.set(flag);
        }
    }
    if (options.isEmpty())
        return result;

    const bool srcLocal = isLocalBackendFs(srcFs, isWindows);
    const bool dstLocal = isLocalBackendFs(dstFs, isWindows);
    // Each side is decided by itself: in a copy from a local folder to a remote, only the source
    // is rewritten.
    if (srcLocal)
        result.srcFs = withLocalOptions(srcFs, options);
    if (dstLocal)
        result.dstFs = withLocalOptions(dstFs, options);
    result.applied = srcLocal || dstLocal;
    // The options leave the flags even when neither side is local; optionWords still names them,
    // which the caller needs for its warning.
    result.flags = rest;
    return result;
}

LocalBackendRequestFlags localBackendFlagsForRequest(const QString& label, const QString& srcFs, const QString& dstFs,
                                                     const std::optional<RequestFs>& requestFs,
                                                     const std::optional<CustomFlagMap>& flags, bool isWindows)
{
    // A file system set in requestFs takes precedence over the plain argument, separately for each
    // side.
    const QString effectiveSrc = requestFs && requestFs->srcFs ? *requestFs->srcFs : srcFs;
    const QString effectiveDst = requestFs && requestFs->dstFs ? *requestFs->dstFs : dstFs;
    const LocalBackendFlagsResult result = applyLocalBackendFlags(effectiveSrc, effectiveDst, flags, isWindows);
    if (result.optionWords.isEmpty())
        return { flags, requestFs };

    const QString words = result.optionWords.join(QLatin1Char(','));
    if (result.applied) {
        appLogInfo(label + QLatin1String(": local backend options ") + words + QLatin1String(" go on the local side (#1255)"));
    } else {
        appLogWarning(label + QLatin1String(": ") + words
                      + QLatin1String(" left out: neither side is local, and only the local backend has these options (#1255)"));
    }
    RequestFs rewritten;
    // Compared with the argument and not with effectiveSrc, so that an override from requestFs is
    // kept even when no option was added to it. A side equal to its argument stays unset.
    if (result.srcFs != srcFs)
        rewritten.srcFs = result.srcFs;
    if (result.dstFs != dstFs)
        rewritten.dstFs = result.dstFs;
    return { result.flags, rewritten };
}

} // namespace cirrodesk
