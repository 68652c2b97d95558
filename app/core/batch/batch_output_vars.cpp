/*
 * Turns the bare output names of a batch step into entries with a description, a format and an
 * example. The known kinds of step have constant tables of texts, some of them shared;
 * outputVarText picks the table from the step type and outputVarInfo copies the matching row into
 * Qt strings. outputVarsByType takes its names and their order from VariableResolver, so the
 * tables supply wording alone: a row whose name the resolver does not list is left out of that
 * list.
 */
#include "batch/batch_output_vars.h"

#include "batch/variable_resolver.h"

namespace cirrodesk {

namespace {

// One row of a text table. The members point at string literals, which live as long as the
// program, so the tables can be constexpr and a lookup can hand out a plain pointer to a row.
struct BatchOutputVarText {
    const char* name;
    const char* description;
    const char* format;
    const char* example;
};

// Texts of the outputs shared by several kinds of step.
constexpr BatchOutputVarText kOutputVarCommon[] = {
    { "is_success", "Whether this step succeeded", "boolean", "true" },
};

constexpr BatchOutputVarText kOutputVarMkdir[] = {
    { "full_path", "Full path of the created directory", "string", "backup/backup_2026-03-13" },
    { "folder_name", "Name of the created folder", "string", "backup_2026-03-13" },
    { "created_at", "Timestamp when the folder was created", "yyyy-MM-dd HH:mm:ss", "2026-03-13 14:30:00" },
};

// Serves copy, copyFolder, copyFile and sync alike. file_list is described here as a JSON list,
// while the row of that name in kOutputVarFilelist describes newline-separated text, so the two
// cannot share one row.
constexpr BatchOutputVarText kOutputVarTransfer[] = {
    { "files_transferred", "Number of files transferred", "integer", "42" },
    { "total_size", "Total bytes transferred", "integer (bytes)", "1073741824" },
    { "dst_path", "Destination path used", "string", "remote:backup/photos" },
    // A copy-file step whose source path holds a wildcard.
    { "file_list", "Names of the copied files", "string (JSON list)", "[\"a.txt\",\"b.txt\"]" },
    { "matched_count", "Number of files the source pattern matched", "integer", "2" },
};

constexpr BatchOutputVarText kOutputVarCheck[] = {
    { "difference_count", "Total number of differences found", "integer", "3" },
    { "status",
      "Result: \"ok\" if identical, \"different\" if files differ, \"error\" if the check could not be made",
      "string", "ok" },
    { "missing_on_src", "Files missing from source (exist on destination)", "string (comma-separated)",
      "old_backup.zip, temp.log" },
    { "missing_on_dst", "Files missing from destination (exist on source)", "string (comma-separated)",
      "new_file.txt, report.pdf" },
    { "differ", "Files on both sides whose size, hash or content differs", "string (comma-separated)", "notes.txt" },
    { "error_files", "Files the check could not read or hash", "string (comma-separated)", "locked.db" },
    { "src_path", "Source path used for check", "string", "gdrive:documents" },
    { "dst_path", "Destination path used for check", "string", "s3:backup/documents" },
};

constexpr BatchOutputVarText kOutputVarMove[] = {
    { "old_path", "Original source path", "string", "documents/old_folder" },
    { "new_path", "New destination path", "string", "archive/old_folder" },
    { "target_name", "Name of the moved target", "string", "old_folder" },
};

// Has the same three names as kOutputVarMove but other wording, hence a table of its own.
constexpr BatchOutputVarText kOutputVarRename[] = {
    { "old_path", "Original file/folder path", "string", "documents/report.txt" },
    { "new_path", "New file/folder path", "string", "documents/report_final.txt" },
    { "target_name", "New name of the target", "string", "report_final.txt" },
};

constexpr BatchOutputVarText kOutputVarDelete[] = {
    { "deleted_count", "Number of files deleted", "integer", "12" },
    { "deleted_path", "Path that was deleted", "string", "temp/old_cache" },
};

// Kept apart from kOutputVarDelete, which also offers a count. Both names here carry the same
// description, as both stand for the purged path.
constexpr BatchOutputVarText kOutputVarPurge[] = {
    { "deleted_path", "Path that was purged", "string", "temp/old_cache" },
    { "purged_path", "Path that was purged", "string", "temp/old_cache" },
};

constexpr BatchOutputVarText kOutputVarRmdirs[] = {
    { "deleted_path", "Path where empty dirs were removed", "string", "temp/empty_dirs" },
    { "removed_count", "Number of empty directories removed", "integer", "4" },
    { "root_path", "Path where empty dirs were removed", "string", "temp/empty_dirs" },
};

// The backslash in the file_list example is escaped, so the text shows a backslash and an n
// between the two paths and stays on one line.
constexpr BatchOutputVarText kOutputVarFilelist[] = {
    { "file_count", "Number of files found", "integer", "157" },
    { "file_list", "List of matched file paths", "string (newline-separated)", "logs/app.log\\nlogs/error.log" },
    { "total_size", "Total size of matched files", "integer (bytes)", "524288" },
    { "pattern", "Pattern used for matching", "string", "*.log" },
    { "remote", "Remote that was listed", "string", "gdrive" },
    { "path", "Path that was listed", "string", "logs" },
};

constexpr BatchOutputVarText kOutputVarSleep[] = {
    { "sleep_seconds", "Number of seconds slept", "integer", "30" },
};

constexpr BatchOutputVarText kOutputVarShell[] = {
    { "exit_code", "Exit code of the command", "integer", "0" },
    { "stdout", "Standard output of the command", "string", "hello world" },
    { "stderr", "Standard error output of the command", "string", "" },
    { "command", "The command that was executed", "string", "echo hello" },
    { "execution_time", "Execution time in seconds", "decimal", "1.23" },
};

// Takes the table by array reference so that N is deduced and the loop knows its end; rows can be
// added without a count to update. The match is exact and case-sensitive, and the first matching
// row wins.
template<std::size_t N>
const BatchOutputVarText* outputVarFind(const BatchOutputVarText (&table)[N], const QString& name)
{
    for (const BatchOutputVarText& entry : table)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

const BatchOutputVarText* outputVarText(BatchStepType type, const QString& name)
{
    // Common names are tried first, whatever the type, so is_success gets its texts even for
    // unknown, and a row of that name in a later table would not be reached.
    if (const BatchOutputVarText* common = outputVarFind(kOutputVarCommon, name))
        return common;
    // There is no default label, so a compiler with switch warnings on can point out a new
    // BatchStepType that has no case here.
    switch (type) {
    case BatchStepType::mkdir:
        return outputVarFind(kOutputVarMkdir, name);
    case BatchStepType::copy:
    case BatchStepType::copyFolder:
    case BatchStepType::copyFile:
    case BatchStepType::sync:
        return outputVarFind(kOutputVarTransfer, name);
    case BatchStepType::check:
        return outputVarFind(kOutputVarCheck, name);
    case BatchStepType::move:
        return outputVarFind(kOutputVarMove, name);
    case BatchStepType::rename:
        return outputVarFind(kOutputVarRename, name);
    case BatchStepType::deleteFolder:
    case BatchStepType::deleteFile:
        return outputVarFind(kOutputVarDelete, name);
    case BatchStepType::purge:
        return outputVarFind(kOutputVarPurge, name);
    case BatchStepType::rmdirs:
        return outputVarFind(kOutputVarRmdirs, name);
    case BatchStepType::filelist:
        return outputVarFind(kOutputVarFilelist, name);
    case BatchStepType::sleep:
        return outputVarFind(kOutputVarSleep, name);
    case BatchStepType::shellCommand:
        return outputVarFind(kOutputVarShell, name);
    case BatchStepType::unknown:
        break;
    }
    return nullptr;
}

} // namespace

// The name is kept even when no row matches, so the caller gets an entry with empty texts instead
// of an error. For sleep and "sleep_seconds" the format is "integer" and the example "30"; for
// sleep and "exit_code" just the name is filled.
OutputVarInfo outputVarInfo(BatchStepType type, const QString& name)
{
    OutputVarInfo info;
    info.name = name;
    if (const BatchOutputVarText* text = outputVarText(type, name)) {
        info.description = QString::fromUtf8(text->description);
        info.format = QString::fromUtf8(text->format);
        info.example = QString::fromUtf8(text->example);
    }
    return info;
}

QList<OutputVarInfo> outputVarsByType(BatchStepType type)
{
    QList<OutputVarInfo> infos;
    if (type == BatchStepType::unknown)
        return infos;
    for (const QString& name : VariableResolver::outputsForType(batchStepTypeName(type)))
        infos.append(outputVarInfo(type, name));
    return infos;
}

} // namespace cirrodesk
