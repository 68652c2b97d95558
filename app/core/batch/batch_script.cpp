/*
 * Builds the text of a bash script from the editor's steps and runs nothing itself. Each step adds
 * an echo and its command line, with a fallback when its failures are to be skipped. A step
 * limited to existing files is wrapped in a listing, the copy and a cleanup, and the filter words
 * gathered by the helper go into that listing.
 */
#include "batch/batch_script.h"

#include "base/process_util.h"

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_step_command.h"
#include "rc/batch_step_filter.h"
#include "rc/rclone_flags.h"

namespace cirrodesk {

namespace {

// The filter options of a step as words for "rclone lsf": its filter flags
// (with their values), its include, exclude, age and size fields and the
// filter flags among its additional flags.
QStringList scriptFilterWords(const BatchEditorStep& step)
{
    QStringList words;
    for (const QStringList* list : { &step.flags, &step.syncFlags })
        for (const QString& flag : *list) {
            // Flags that do not choose files are left out, since these words go to a listing and
            // not to the copy itself.
            if (!isBatchFilterFlag(flag))
                continue;
            for (const QString& word : step.flagWords(flag))
                words.append(batchShellWord(word));
        }
    // A blank value drops its flag as well, so no flag is left without its argument. A minimum age
    // of " 7d " becomes --min-age followed by the quoted word for 7d.
    const auto add = [&words](const char* flag, const QString& value) {
        if (value.trimmed().isEmpty())
            return;
        words.append(QString::fromLatin1(flag));
        words.append(batchQuotedWord(value.trimmed()));
    };
    add("--include", step.include);
    add("--exclude", step.exclude);
    add("--min-age", step.minAge);
    add("--max-age", step.maxAge);
    add("--min-size", step.minSize);
    add("--max-size", step.maxSize);
    if (!step.customFlags.trimmed().isEmpty())
        for (const QString& word : partitionCustomFilterFlags(splitCustomFlagsString(step.customFlags)).first)
            words.append(batchShellWord(word));
    return words;
}

} // namespace

QString buildBatchShellScript(const QString& title, const QList<BatchEditorStep>& steps)
{
    // A line break inside the title would end the comment line and leave the rest to be run as a
    // command.
    QString flatTitle = title.trimmed();
    flatTitle.replace(u'\n', u' ');
    flatTitle.replace(u'\r', u' ');
    QString script = QStringLiteral("#!/bin/bash\n# Cirrodesk Batch Job: ") + flatTitle
        + QStringLiteral("\nset -e\n\n");
    // Counts every step from 1. The number also goes into the name of the list variable, which
    // keeps those names distinct.
    int position = 0;
    for (const BatchEditorStep& step : steps) {
        ++position;
        script += QStringLiteral("echo ")
            + shellQuoted(QStringLiteral("Step ") + QString::number(position) + QStringLiteral(": ")
                                    + step.name)
            + u'\n';
        // Secrets are asked for in readable form, so the returned script can contain them.
        QString command = buildBatchStepCommand(step, BatchCommandSecrets::shown);
        // A step whose failure the run skips does not stop the script either.
        if (batchStepErrorPolicyIs(step.errorPolicy, "skip"))
            command += QStringLiteral(" || echo ") + shellQuoted(QStringLiteral("Step ") + QString::number(position)
                                                                 + QStringLiteral(" failed, skipped"))
                + QStringLiteral(" >&2");
        if (batchStepExistingOnly(step)) {
            // The files the destination already holds, listed now, so that
            // the copy only brings those up to date.
            const QString list = QStringLiteral("cirrodesk_existing_") + QString::number(position);
            QString lsf = QStringLiteral("rclone lsf -R --files-only ")
                + batchQuotedWord(joinBatchRemotePath(step.dstRemote, step.dstPath));
            const QStringList filters = scriptFilterWords(step);
            if (!filters.isEmpty())
                lsf += u' ' + filters.join(u' ');
            script += list + QStringLiteral("=\"$(mktemp)\"\n");
            // Under "set -e" a failing copy ends the script before the rm below, and the trap then
            // removes the file. A later step's trap replaces this one, by which time this file is
            // already deleted.
            script += QStringLiteral("trap 'rm -f \"$") + list + QStringLiteral("\"' EXIT\n");
            script += lsf + QStringLiteral(" > \"$") + list + QStringLiteral("\"\n");
            // The placeholder is looked for in its quoted form, as one word of the command. For
            // step 3 it becomes "$cirrodesk_existing_3", in double quotes so that the shell
            // expands it and keeps the path as one word.
            command.replace(batchQuotedWord(batchExistingFilesPlaceholder()), QStringLiteral("\"$") + list + u'"');
            script += command + u'\n';
            script += QStringLiteral("rm -f \"$") + list + QStringLiteral("\"\n\n");
            continue;
        }
        script += command + QStringLiteral("\n\n");
    }
    return script;
}

} // namespace cirrodesk
