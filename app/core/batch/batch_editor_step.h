#pragma once

// The editable form of one batch step inside the batch editor, and its
// conversion to and from the stored step the engine runs.

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

struct BatchEditorStep {
    QString id;
    BatchStepType type = BatchStepType::copyFolder;
    qint64 order = 0;
    QString name;
    QString description;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString remote;
    QString path;
    QString folderName; // read from storage, never written back
    QString pattern;
    QStringList flags;
    QStringList syncFlags;
    QList<std::pair<QString, QString>> flagValues; // flag -> value, in order
    bool dryRun = false;
    QString customFlags;
    QString transfers;
    QString checkers;
    QString bwLimit;
    QString include;
    QString exclude;
    QString minAge;
    QString maxAge;
    QString minSize;
    QString maxSize;
    int sleepSeconds = 10;
    QString shellCommand;
    QString shellWorkingDir;
    int shellTimeout = 300;
    QString errorPolicy;
    int retryCount = 3;
    int retryDelaySec = 30;
    bool leaveRoot = true;
    bool existingOnly = false;

    bool operator==(const BatchEditorStep&) const = default;

    // A new step of an operation: id "step1", order 0, the operation's label
    // and description, error policy "stop", 3 retries 30 s apart, leave root.
    static BatchEditorStep fromType(BatchStepType type);
    // The editable form of a stored step (a stored "copy" is a copyFolder
    // already; a rename is fitted to its operation).
    static BatchEditorStep fromBatchStep(const BatchStep& step);
    BatchStep toBatchStep(qint64 order) const;
    // An independent copy (the containers are values, so this is a plain copy).
    BatchEditorStep copy() const { return *this; }
    // Drops the chips, filters and transfer settings the current operation
    // does not take.
    void fitToOperation();

    // The value of a chosen flag, or none.
    std::optional<QString> flagValue(const QString& flag) const;
    void setFlagValue(const QString& flag, const QString& value);
    // The command-line words of a chosen flag: "--flag" "value" for a flag
    // the catalogue knows to take a value, one word "--flag=value" for any
    // other flag that has a value (so that the word after it is never read
    // as its value), else the flag alone.
    QStringList flagWords(const QString& flag) const;

    // Every text the runner resolves variables in (all stored parameters),
    // with the tab that edits it. A flag or sync flag and a flag's value are
    // each one text; the flag names of flagValues are keys, not texts.
    void forEachResolvedText(const std::function<void(const QString& text, EditorTab tab)>& visit) const;
    void rewriteResolvedTexts(const std::function<QString(const QString& text)>& rewrite);

    // A text that differs whenever a field but the order differs.
    QString snapshotText() const;
};

// The decoders of the JSON-valued parameters (_flags, _syncFlags,
// _flagValues).
QStringList decodeListString(const std::optional<QString>& text);
QList<std::pair<QString, QString>> decodeStringMap(const std::optional<QString>& text);

} // namespace cirrodesk
