/*
 * Builds the batch editor's two tables, one of step kinds and one of rclone flags, and answers
 * lookups on them. Both are function-local statics, built on first use and constant afterwards, so
 * the references and pointers handed out stay valid while the program runs. A step kind reaches
 * its record by a linear scan, a flag name through a hash of list positions. The tab functions
 * then derive from a step's record which editor tabs it has and which one is selected. The risk
 * conversions stand apart and use no table.
 */
#include "batch/batch_editor_catalogue.h"

#include <QHash>

namespace cirrodesk {

namespace {

// Returns the flags that copy, sync and move have in common, with one operation-specific flag
// placed behind a named neighbour. The list is alphabetical, so a caller picks the neighbour that
// keeps it sorted. Two empty arguments give the common list unchanged.
QStringList batchCatalogueCopyFlags(const QString& after, const QString& extra)
{
    QStringList list {
        QStringLiteral("--backup-dir"), QStringLiteral("--check-first"), QStringLiteral("--checksum"),
        QStringLiteral("--compare-dest"), QStringLiteral("--copy-dest"), QStringLiteral("--create-empty-src-dirs"),
        QStringLiteral("--delete-excluded"), QStringLiteral("--exclude-from"), QStringLiteral("--exclude-if-present"),
        QStringLiteral("--fast-list"), QStringLiteral("--files-from"), QStringLiteral("--files-from-raw"),
        QStringLiteral("--filter"), QStringLiteral("--filter-from"), QStringLiteral("--ignore-checksum"),
        QStringLiteral("--ignore-existing"), QStringLiteral("--ignore-times"), QStringLiteral("--immutable"),
        QStringLiteral("--include-from"), QStringLiteral("--inplace"), QStringLiteral("--links"),
        QStringLiteral("--max-duration"), QStringLiteral("--max-transfer"), QStringLiteral("--metadata"),
        QStringLiteral("--no-check-dest"), QStringLiteral("--no-traverse"), QStringLiteral("--size-only"),
        QStringLiteral("--suffix"), QStringLiteral("--suffix-keep-extension"), QStringLiteral("--update"),
    };
    // indexOf gives -1 for a flag that is not in the list, so a misspelt neighbour would put the
    // extra flag at the front instead of failing. For move, --create-empty-src-dirs is at index 5,
    // so --delete-empty-src-dirs goes in at 6, just before --delete-excluded.
    if (!after.isEmpty())
        list.insert(list.indexOf(after) + 1, extra);
    return list;
}

// The order of the append calls is the order operationMetas() exposes. Members a record does not
// set keep the defaults of OperationMeta: no endpoints, no transfer or filters tab and no flags.
QList<OperationMeta> buildBatchOperationMetas()
{
    using T = BatchStepType;
    const QStringList none;
    auto single = [](T type, const char* label, const char* description, const char* command, const char* icon) {
        OperationMeta meta;
        meta.type = type;
        meta.label = QString::fromUtf8(label);
        meta.description = QString::fromUtf8(description);
        meta.command = QString::fromUtf8(command);
        meta.icon = QString::fromUtf8(icon);
        return meta;
    };
    // Sets the two endpoint switches together, so no record built here has a source without a
    // destination.
    auto both = [&](T type, const char* label, const char* description, const char* command, const char* icon) {
        OperationMeta meta = single(type, label, description, command, icon);
        meta.hasSource = true;
        meta.hasDestination = true;
        return meta;
    };

    QList<OperationMeta> metas;
    metas.append(single(T::mkdir, "Mkdir", "Create a directory.", "mkdir", "create-new-folder"));

    OperationMeta copyFolder = both(T::copyFolder, "Copy Folder", "Copy folder content to destination.", "copy",
                                    "folder-copy");
    // The two supports switches decide both which tabs availableEditorTabsFor() shows and which
    // texts BatchEditorStep::fitToOperation() clears. Changing one therefore also changes what a
    // step keeps.
    copyFolder.supportsTransfer = true;
    copyFolder.supportsFilters = true;
    copyFolder.flags = batchCatalogueCopyFlags({}, {});
    metas.append(copyFolder);

    // With no supports switches and no flags, a copy-file step gets neither a transfer nor a
    // filters tab and has no chips to offer.
    metas.append(both(T::copyFile, "Copy File", "Copy a single file from source to destination.", "copyto",
                      "file-copy"));

    OperationMeta sync = both(T::sync, "Sync", "Synchronize destination with source.", "sync", "sync");
    sync.supportsTransfer = true;
    sync.supportsFilters = true;
    sync.flags = batchCatalogueCopyFlags(QStringLiteral("--suffix-keep-extension"), QStringLiteral("--track-renames"));
    // The delete modes are kept apart from the ordinary flags; sync is the only record that fills
    // syncFlags.
    sync.syncFlags = { QStringLiteral("--delete-after"), QStringLiteral("--delete-before"),
                       QStringLiteral("--delete-during") };
    metas.append(sync);

    OperationMeta check = both(T::check, "Check", "Verify source and destination consistency.", "check", "fact-check");
    // Filters without transfer: a check step has a filters tab, while fitToOperation() empties its
    // transfer texts.
    check.supportsFilters = true;
    check.flags = { QStringLiteral("--download"), QStringLiteral("--exclude-from"),
                    QStringLiteral("--exclude-if-present"), QStringLiteral("--fast-list"),
                    QStringLiteral("--files-from"), QStringLiteral("--files-from-raw"), QStringLiteral("--filter"),
                    QStringLiteral("--filter-from"), QStringLiteral("--include-from"), QStringLiteral("--one-way"),
                    QStringLiteral("--size-only") };
    metas.append(check);

    OperationMeta move = both(T::move, "Move", "Move files/folders to destination.", "move", "drive-file-move");
    move.supportsTransfer = true;
    move.supportsFilters = true;
    move.flags = batchCatalogueCopyFlags(QStringLiteral("--create-empty-src-dirs"),
                                         QStringLiteral("--delete-empty-src-dirs"));
    metas.append(move);

    // Rename has the same command word as Move, so the command alone does not identify a kind and
    // lookups go by type. It offers a single flag and supports neither transfer nor filters, so
    // far fewer settings survive fitToOperation() than for Move.
    OperationMeta rename = both(T::rename, "Rename", "Rename by moving to new path.", "move", "drive-file-rename");
    rename.flags = { QStringLiteral("--metadata") };
    metas.append(rename);

    OperationMeta remove = single(T::deleteFolder, "Delete", "Remove files in path with filter support.", "delete",
                                  "delete-sweep");
    // Set for this kind and for purge, which can both remove many files in one step; the
    // deletefile and rmdirs records leave it false.
    remove.bulkDelete = true;
    remove.supportsTransfer = true;
    remove.supportsFilters = true;
    remove.flags = { QStringLiteral("--exclude-from"), QStringLiteral("--exclude-if-present"),
                     QStringLiteral("--files-from"), QStringLiteral("--files-from-raw"), QStringLiteral("--filter"),
                     QStringLiteral("--filter-from"), QStringLiteral("--include-from"), QStringLiteral("--max-age"),
                     QStringLiteral("--max-size"), QStringLiteral("--min-age"), QStringLiteral("--min-size"),
                     QStringLiteral("--rmdirs") };
    metas.append(remove);

    metas.append(single(T::deleteFile, "Delete File", "Delete a single file.", "deletefile", "delete"));
    OperationMeta purge = single(T::purge, "Purge", "Purge directory and all children.", "purge", "delete-forever");
    purge.bulkDelete = true;
    metas.append(purge);
    OperationMeta rmdirs = single(T::rmdirs, "Rmdirs", "Remove empty directories recursively.", "rmdirs",
                                  "folder-delete");
    rmdirs.flags = { QStringLiteral("--leave-root") };
    metas.append(rmdirs);
    metas.append(single(T::filelist, "File List", "List files and folders from path.", "lsf", "list"));
    // The command words sleep and shell, unlike those above, do not name rclone subcommands.
    metas.append(single(T::sleep, "Sleep", "Pause for a specified duration.", "sleep", "hourglass"));
    metas.append(single(T::shellCommand, "Shell Command", "Execute a shell command.", "shell", "terminal"));
    // Keeps steps stored with the copy type resolvable. BatchEditorStep::fromBatchStep() turns
    // such a step into copyFolder but still takes its default name and description from this
    // record.
    metas.append(both(T::copy, "Copy", "Legacy copy type.", "copy", "content-copy"));
    return metas;
}

// Turns a table of C strings into FlagInfo records in row order. Every flag offered by the
// operation records has a row; some rows, such as --exclude and --dry-run, are in no operation's
// list and are reached by name or through the full list.
QList<FlagInfo> buildBatchFlagInfos()
{
    struct Row {
        const char* name;
        const char* description;
        // Null marks a switch, any text a flag that needs a value. This decides more than display:
        // flagWords() writes --max-age and 24h as two words but joins a value to a switch with an
        // equals sign.
        const char* valueType;
    };
    static const Row rows[] = {
        { "--dry-run", "Do a trial run with no permanent changes", nullptr },
        { "--interactive", "Enable interactive mode", nullptr },
        { "--verbose", "Print lots more stuff (repeat for more)", nullptr },
        { "--check-first", "Do all the checks before starting transfers", nullptr },
        { "--checksum", "Check for changes with size & checksum", nullptr },
        { "--size-only", "Skip based on size only, not modtime or checksum", nullptr },
        { "--ignore-existing", "Skip all files that exist on destination", nullptr },
        { "--ignore-times", "Transfer all unconditionally, ignoring size and time matches", nullptr },
        { "--update", "Skip files that are newer on the destination", nullptr },
        { "--no-traverse", "Don't traverse destination file system on copy", nullptr },
        { "--no-check-dest", "Don't check the destination, copy regardless", nullptr },
        { "--create-empty-src-dirs", "Create empty source dirs on destination after transfer", nullptr },
        { "--delete-empty-src-dirs", "Delete empty source directories after move", nullptr },
        { "--metadata", "Preserve metadata when copying objects", nullptr },
        { "--links", "Translate symlinks to/from regular files with a .rclonelink extension", nullptr },
        { "--ignore-checksum", "Skip post copy check of checksums", nullptr },
        { "--immutable", "Do not modify files, fail if existing files have been modified", nullptr },
        { "--inplace", "Download directly to destination file instead of atomic download to temp/rename", nullptr },
        { "--suffix-keep-extension", "Preserve the extension when using --suffix", nullptr },
        { "--delete-excluded", "Delete files on dest excluded from sync", nullptr },
        { "--track-renames", "Move renamed files on the destination instead of uploading them again", nullptr },
        { "--max-transfer", "Maximum size of data to transfer (e.g. 1G)", "SizeSuffix" },
        { "--max-duration", "Maximum duration rclone will transfer data for (e.g. 1h30m)", "Duration" },
        { "--suffix", "Suffix to add to changed files", "string" },
        { "--compare-dest", "Include additional server-side paths during comparison", "string" },
        { "--copy-dest", "Implies --compare-dest but also copies files from paths into destination", "string" },
        { "--backup-dir", "Make backups into hierarchy based in DIR", "string" },
        { "--fast-list", "Use recursive list if available; uses more memory but fewer transactions", nullptr },
        { "--progress", "Show progress during transfer", nullptr },
        { "--exclude", "Exclude files matching pattern", "string" },
        { "--exclude-from", "Read file exclude patterns from file", "string" },
        { "--exclude-if-present", "Exclude directories if filename is present", "string" },
        { "--include", "Include files matching pattern", "string" },
        { "--include-from", "Read file include patterns from file", "string" },
        { "--filter", "Add a file filtering rule", "string" },
        { "--filter-from", "Read file filtering patterns from a file", "string" },
        { "--files-from", "Read list of source-file names from file", "string" },
        { "--files-from-raw", "Read list of source-file names from file without processing", "string" },
        { "--max-age", "Only transfer files younger than this (e.g. 24h, 7d)", "Duration" },
        { "--min-age", "Only transfer files older than this (e.g. 24h, 7d)", "Duration" },
        { "--max-size", "Only transfer files smaller than this (e.g. 100M, 1G)", "SizeSuffix" },
        { "--min-size", "Only transfer files bigger than this (e.g. 100M, 1G)", "SizeSuffix" },
        { "--download", "Check by downloading rather than with hash", nullptr },
        { "--one-way", "Check one way only, source files must exist on destination", nullptr },
        { "--rmdirs", "Remove empty directories but leave root intact", nullptr },
        { "--leave-root", "Do not remove root directory if empty", nullptr },
        { "--checkers", "Number of checkers to run in parallel", "int" },
        { "--delete-before", "When synchronizing, delete files on destination before transferring", nullptr },
        { "--delete-during", "When synchronizing, delete files during transfer", nullptr },
        { "--delete-after", "When synchronizing, delete files on destination after transferring", nullptr },
    };
    QList<FlagInfo> infos;
    for (const Row& row : rows) {
        FlagInfo info { QString::fromUtf8(row.name), QString::fromUtf8(row.description), std::nullopt };
        // Converting a null pointer would give an empty QString, and the optional would then hold
        // a value. Without this test each switch would count as a flag that takes a value.
        if (row.valueType)
            info.valueType = QString::fromUtf8(row.valueType);
        infos.append(info);
    }
    return infos;
}

// Maps a flag name to its position in flagInfos(). The positions stay right because neither the
// list nor the hash changes after it is built. If a name stood in two rows, the later row would
// win, since insert replaces the earlier entry.
const QHash<QString, qsizetype>& batchFlagIndex()
{
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> byName;
        // This call makes sure the list exists before the hash is filled, whichever of the two is
        // asked for first.
        const QList<FlagInfo>& infos = flagInfos();
        for (qsizetype i = 0; i < infos.size(); ++i)
            byName.insert(infos[i].name, i);
        return byName;
    }();
    return index;
}

} // namespace

const QList<OperationMeta>& operationMetas()
{
    // C++ runs this initialiser once, on the first call, even when several threads arrive
    // together.
    static const QList<OperationMeta> metas = buildBatchOperationMetas();
    return metas;
}

const OperationMeta& operationMetaByType(BatchStepType type)
{
    for (const OperationMeta& meta : operationMetas())
        if (meta.type == type)
            return meta;
    // The inner call asks for copyFolder, which the loop above finds, so it returns before
    // reaching this static again. Without a copyFolder record the initialiser would re-enter
    // itself, which C++ leaves undefined.
    static const OperationMeta unknownMeta = [] {
        OperationMeta meta = operationMetaByType(BatchStepType::copyFolder);
        // Only the type is replaced, so a caller can still tell the step is unknown although the
        // label reads "Copy Folder".
        meta.type = BatchStepType::unknown;
        return meta;
    }();
    return unknownMeta;
}

const QList<FlagInfo>& flagInfos()
{
    static const QList<FlagInfo> infos = buildBatchFlagInfos();
    return infos;
}

// The match is exact, including dashes and case. The result points into the static list, so
// callers must not delete it.
const FlagInfo* flagInfoByName(const QString& name)
{
    // The hash holds a position, not a record, so a hit is followed by an index into flagInfos().
    const auto it = batchFlagIndex().constFind(name);
    return it == batchFlagIndex().constEnd() ? nullptr : &flagInfos()[*it];
}

// False covers two cases, a known switch and a flag the catalogue lacks: --suffix gives true,
// --checksum and an unlisted name both give false. Callers that must tell these apart need
// flagInfoByName().
bool flagTakesValue(const QString& name)
{
    const FlagInfo* info = flagInfoByName(name);
    return info && info->valueType.has_value();
}

// Folding the case lets both the stored upper-case form and the lower-case text from
// templateRiskName() read back as the same risk.
TemplateRisk templateRiskFromString(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QStringLiteral("low"))
        return TemplateRisk::low;
    if (word == QStringLiteral("high"))
        return TemplateRisk::high;
    return TemplateRisk::medium;
}

QString templateRiskName(TemplateRisk risk)
{
    switch (risk) {
    case TemplateRisk::low:
        return QStringLiteral("low");
    case TemplateRisk::high:
        return QStringLiteral("high");
    // Medium shares the last return with any value outside the enum, so there is always a text to
    // return. Having no default label lets a compiler warn when a new risk is not handled.
    case TemplateRisk::medium:
        break;
    }
    return QStringLiteral("medium");
}

// Adds the tabs in enum order, which is the display order. A check step gets basic, flags,
// filters, errorPolicy and output; a mkdir step gets the same without filters.
QList<EditorTab> availableEditorTabsFor(BatchStepType type)
{
    if (type == BatchStepType::sleep)
        return { EditorTab::basic };
    // An unknown step reads the values of copyFolder here and so gets all six tabs.
    const OperationMeta& meta = operationMetaByType(type);
    QList<EditorTab> tabs { EditorTab::basic, EditorTab::flags };
    if (meta.supportsTransfer)
        tabs.append(EditorTab::transfer);
    if (meta.supportsFilters)
        tabs.append(EditorTab::filters);
    tabs.append(EditorTab::errorPolicy);
    tabs.append(EditorTab::output);
    return tabs;
}

// The index is an EditorTab value, not a position in the available list. For a check step index 3
// means filters, although filters is third in its list at position 2. On a mkdir step the same
// index is not offered and the result is basic.
EditorTab resolveCurrentEditorTab(int editorTabIndex, const QList<EditorTab>& available)
{
    if (editorTabIndex >= 0 && editorTabIndex < editorTabCount && available.contains(EditorTab(editorTabIndex)))
        return EditorTab(editorTabIndex);
    // An empty list has no first element to take, so basic stands in.
    return available.isEmpty() ? EditorTab::basic : available.first();
}

QString editorTabText(EditorTab tab)
{
    // The tab's value is used directly as the index, so the names must keep the enum's order and a
    // new tab needs its name at the same place.
    static const char* const names[] = { "basic", "flags", "transfer", "filters", "errorPolicy", "output" };
    return QStringLiteral("EditorTab.") + QString::fromLatin1(names[int(tab)]);
}

} // namespace cirrodesk
