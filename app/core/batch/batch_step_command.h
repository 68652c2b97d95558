#pragma once

// The rclone command line that corresponds to one batch step, as the batch
// editor previews it and as an exported shell script runs it. The line is a
// rendering of the step's fields: the application itself never runs it (steps
// run through the remote-control API).
//
// Every text taken from a step reaches a POSIX shell literally: it is written
// bare when it is made only of safe characters, else between double quotes
// with \ " $ and ` escaped ("!" is kept out of the double quotes so that an
// interactive shell's history expansion cannot touch it either).

#include "batch/batch_editor_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

struct BatchStep;

// Whether values of secret-looking options (--*-pass, --*-password,
// --*-token, --*-secret, keys, an Authorization header) are written as they
// are or as "***".
enum class BatchCommandSecrets {
    masked, // for what is shown or copied
    shown,  // for a script that has to run
};

// The one rule for what a step's flags hide, in the CLI preview, in an
// export without secrets and so in its script: the value of a flag whose name
// looks secret (a true or false switch value aside) and the credentials of an
// Authorization header, whichever flag carries it. Gives the value with mask
// in place of what it hides ("--x-pass v" -> mask, "Authorization: Bearer t"
// -> "Authorization: " + mask, or "Authorization:" for an empty mask), or none
// when the value hides nothing. flag is the word the value belongs to, empty
// for a word on its own.
std::optional<QString> batchHiddenFlagValue(const QString& flag, const QString& value, const QString& mask);

// A text as one shell word: bare when it is not empty and made only of ASCII
// letters, digits and _ - = . / : , @ % +; otherwise quoted.
QString batchShellWord(const QString& text);
// A text between double quotes, read literally by a POSIX shell.
QString batchQuotedWord(const QString& text);
// The word a command line holds in place of the list of files the
// destination already has (update-existing-files-only mode), and whether a
// step runs in that mode.
QString batchExistingFilesPlaceholder();
bool batchStepExistingOnly(const BatchEditorStep& step);

// rclone's location of a remote and a path, as the runner builds it:
// "remote:path" for a remote name (the path as it stands, so "r:/x" stays
// absolute; a drive letter "C:" taken as a local drive root), the path itself when the remote is empty, and the folder below
// a local path typed into the remote field ("/", "~/x", "C:/"). A local path
// that would start with "-" is written "./-x" so that rclone never reads it
// as a flag.
QString joinBatchRemotePath(const QString& remote, const QString& path);

// The command line of one step: "sleep N" for a sleep step; for a shell
// command step its command as one single-quoted word run by sh -c under
// timeout with the step's limit, in its working folder when one is set; for
// every other step "rclone <command>" with its endpoints and, after a
// backslash and a line break, all its options on one continuation line.
QString buildBatchStepCommand(const BatchEditorStep& step,
                              BatchCommandSecrets secrets = BatchCommandSecrets::masked);
// The same for a stored step.
QString buildBatchStepCommand(const BatchStep& step, BatchCommandSecrets secrets = BatchCommandSecrets::masked);

// Each step in order: "# Step N: <name>", its command line, "# Error
// policy: <policy>" and an empty line. Line breaks inside the two comments'
// texts become spaces, so nothing of a name can leave its comment.
QString buildBatchCliPreview(const QList<BatchEditorStep>& steps,
                             BatchCommandSecrets secrets = BatchCommandSecrets::masked);

// buildBatchCliPreview kept step by step: each call builds again only the
// places whose step changed since the last call (a step added at the end
// builds one part; a keystroke outside the steps builds none).
class BatchCliPreviewBuilder {
public:
    explicit BatchCliPreviewBuilder(BatchCommandSecrets secrets = BatchCommandSecrets::masked)
        : _secrets(secrets)
    {
    }
    const QString& text(const QList<BatchEditorStep>& steps);
    // How many step parts were built so far.
    int partsBuilt() const { return _partsBuilt; }

private:
    BatchCommandSecrets _secrets;
    QList<BatchEditorStep> _steps;
    QStringList _parts;
    QString _text;
    bool _valid = false;
    int _partsBuilt = 0;
};

} // namespace cirrodesk
